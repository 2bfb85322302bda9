// The secondary documents of a run (exsl:document, xsl:document, saxon:output): written only
// inside the run's output folder, and listed.
#pragma once

#include "core/xml/XmlEngine_p.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace xml::detail {

// While alive, writes of the transformation running on this thread may go into folder (and
// folders below it that they create), nowhere else. Scopes nest.
class OutputFolderScope {
public:
    explicit OutputFolderScope(const QString& folder);
    ~OutputFolderScope();
    OutputFolderScope(const OutputFolderScope&) = delete;
    OutputFolderScope& operator=(const OutputFolderScope&) = delete;

    static OutputFolderScope* current();
    const QString& folder() const { return m_folder; }
    // Relative to the folder, in the order they were first written.
    const QStringList& written() const { return m_written; }
    void noteWritten(const QString& relative)
    {
        if (!m_written.contains(relative))
            m_written << relative;
    }
    // Asked before each file is written, with its absolute clean path; false refuses it.
    std::function<bool(const QString& path)> claim;

private:
    QString m_folder;  // canonical
    QStringList m_written;
    OutputFolderScope* m_outer;
};

// The security checks of a run with an output folder.
int writeInsideFolder(xsltSecurityPrefsPtr sec, xsltTransformContextPtr ctxt, const char* path) noexcept;
int createInsideFolder(xsltSecurityPrefsPtr sec, xsltTransformContextPtr ctxt, const char* path) noexcept;

// Security preferences for a run with an output folder: these writes, the reads of the
// engine-wide preferences. The caller frees them with xsltFreeSecurityPrefs after the run.
xsltSecurityPrefsPtr newOutputFolderPrefs();

}  // namespace xml::detail
