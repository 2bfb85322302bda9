// The recovery file: what one instance keeps of the main window so that the next start can
// offer it back.
#pragma once

#include "core/recovery/RecoverySnapshot.h"

#include <QString>

#include <optional>

namespace recovery {

// Atomic on writing; readSnapshot checks the whole file and, without texts, reads only the
// paths and the time. It reads both forms: the whole snapshot in one piece (written here, and
// by every build before the journal) and the journal that an instance keeps of its own panes
// (RecoveryJournal.h).
bool writeSnapshot(const QString& path, const Snapshot& snapshot);
std::optional<Snapshot> readSnapshot(const QString& path, bool withTexts = true);
// The same check, with no more than textLimit units of each text read (none at 0, all below 0).
std::optional<Snapshot> readSnapshotStart(const QString& path, qsizetype textLimit);

}  // namespace recovery
