/*
 * Gives a run its temporary folder and copies the files written there to a lasting one.
 * copyWrittenFiles takes the names in order, checks each, reads the file whole and writes it with
 * recovery::safeWrite. It stops at the first failure, and files already copied stay in the target.
 */
#include "core/transform/RunFolder.h"

#include "core/io/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace transform {

RunFolder::RunFolder() : m_dir(QDir::tempPath() + QStringLiteral("/tolvane-run-XXXXXX")) { }

CopyStatus copyWrittenFiles(const QString& from, const QStringList& files, const QString& to)
{
    const QDir source(from);
    const QDir target(to);
    for (const QString& relative : files) {
        // Only what lies inside the run's folder was written; a name that climbs out is none
        // of its files.
        const QString clean = QDir::cleanPath(relative);
        // Checked after cleaning, which folds inner steps: "a/../b" becomes "b" and passes,
        // "a/../../b" becomes "../b" and is refused.
        if (clean.startsWith(QLatin1String("..")) || QFileInfo(clean).isAbsolute())
            return {false, QStringLiteral("%1: not a file of the run").arg(relative)};
        QFile in(source.filePath(clean));
        if (!in.open(QIODevice::ReadOnly))
            return {false, QStringLiteral("%1: %2").arg(in.fileName(), in.errorString())};
        const QByteArray bytes = in.readAll();
        const QString destination = target.filePath(clean);
        if (!QDir().mkpath(QFileInfo(destination).absolutePath()))
            return {false, QStringLiteral("%1: the folder cannot be created").arg(destination)};
        const recovery::WriteResult written = recovery::safeWrite(destination, bytes);
        if (!written.ok)
            return {false, QStringLiteral("%1: %2").arg(destination, written.description)};
    }
    return {};
}

}  // namespace transform
