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
    // outputFile: the run's own output, which the engine checks too; it is no secondary
    // document. canonical: folder is its canonical path already and the caller checks the
    // output file itself when it writes it (a run over many documents resolves the folder
    // once, not for each of them).
    OutputFolderScope(const QString& folder, const QString& outputFile, bool canonical = false);
    ~OutputFolderScope();
    OutputFolderScope(const OutputFolderScope&) = delete;
    OutputFolderScope& operator=(const OutputFolderScope&) = delete;

    static OutputFolderScope* current();
    const QString& folder() const { return m_folder; }
    const QString& outputFile() const { return m_outputFile; }
    bool callerChecksOutput() const { return m_callerChecksOutput; }
    // The files written, relative to the folder, in the order they were first written (the
    // engine asks the same check for the folders it writes into).
    QStringList written() const;
    void noteWritten(const QString& relative)
    {
        if (!m_written.contains(relative))
            m_written << relative;
    }
    // Asked before each file is written, with its absolute clean path; false refuses it.
    std::function<bool(const QString& path)> claim;

private:
    QString m_folder;  // canonical
    QString m_outputFile;  // in m_folder
    bool m_callerChecksOutput = false;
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
