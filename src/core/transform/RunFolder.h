// The folder a run in the window writes its secondary documents into (exsl:document and the
// like), and saving them beside the saved result.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace transform {

// A temporary folder of its own for one run; removed with the last reference to it (the next
// run's folder replaces it, or the window that shows its files closes).
class RunFolder {
public:
    RunFolder();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // What the run wrote there, relative to it.
    QStringList written;

private:
    QTemporaryDir m_dir;
};

struct CopyStatus {
    bool ok = true;
    QString description;  // the first failure, with the file it concerns
};

// Copies files (relative to from) into to, keeping their relative paths and creating the
// folders they need; each file is written as the result is (replacing one already there).
CopyStatus copyWrittenFiles(const QString& from, const QStringList& files, const QString& to);

}  // namespace transform
