// Writing a whole file so that a failure leaves the former one as it was.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace recovery {

// How a file is written.
enum class WriteRoad {
    // A temporary file in the same folder, renamed over the target.
    AtomicReplace,
    // The target itself is rewritten, after its old bytes were copied aside.
    InPlace,
};

// What decides the road, as found on the target (a symbolic link already followed).
struct TargetFacts {
    bool exists = false;
    bool folderWritable = false;
    qint64 linkCount = 1;
    bool ownedByUser = true;
    bool reachedThroughSymlink = false;
};

// A rename would give the file a new inode, owner and extended attributes, and would cut a
// hard link; it is used only where none of that can happen, and where the folder allows it.
WriteRoad chooseWriteRoad(const TargetFacts& facts);

struct WriteResult {
    bool ok = true;
    int error = 0;        // errno of the failing step, 0 on success
    QString description;  // the system's reason, empty on success
};

// When the new bytes reach the disk.
enum class Durability {
    // Before safeWrite returns: the file and its folder are synced.
    Synced,
    // Later, by the caller's syncFileSystem: for many files written in one go, where one sync
    // at the end costs less than two per file. The file is still replaced atomically (a reader
    // sees the old bytes or the new ones, never a torn file), but a crash before that sync may
    // leave the old content or an empty file.
    CallerSyncs,
};

// Writes bytes to path (following symbolic links), keeping the file's permissions. Either the
// whole new content is on disk (flushed and synced) or the former file is byte-identical.
WriteResult safeWrite(const QString& path, const QByteArray& bytes,
                      Durability durability = Durability::Synced);

// Puts everything written to the file system that holds path on disk (syncfs).
WriteResult syncFileSystem(const QString& path);

// Where the in-place road keeps the old bytes while it writes.
QString backupFolder();

// Each step that can fail, for tests that make one of them fail.
enum class WriteStep {
    CreateTemp,
    WriteTemp,
    SyncTemp,
    Rename,  // the new file put under its name (renamed or linked)
    ReadOld,
    WriteBackup,
    OpenTarget,
    WriteTarget,
    TruncateTarget,
    SyncTarget,
    SyncFileSystem,
};

// Test seam: the next writes fail at step with errno error; nullopt turns it off.
void failWriteStepForTesting(std::optional<WriteStep> step, int error = 0);

}  // namespace recovery
