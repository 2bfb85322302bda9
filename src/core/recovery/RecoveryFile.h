// The recovery file: what one instance keeps of the main window so that the next start can
// offer it back.
#pragma once

#include <QString>

#include <optional>

namespace recovery {

struct Snapshot {
    qint64 savedAt = 0;  // ms since the epoch, UTC
    QString xmlPath;
    QString xslPath;
    QString xmlText;  // exactly as the pane reads, CR LF line breaks
    QString xslText;
};

// Atomic on writing; readSnapshot checks the whole file and, without texts, reads only the
// paths and the time.
bool writeSnapshot(const QString& path, const Snapshot& snapshot);
std::optional<Snapshot> readSnapshot(const QString& path, bool withTexts = true);
// The same check, with no more than textLimit units of each text read (none at 0, all below 0).
std::optional<Snapshot> readSnapshotStart(const QString& path, qsizetype textLimit);

}  // namespace recovery
