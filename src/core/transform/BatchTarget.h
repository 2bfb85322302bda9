// Where the command line's output goes: standard output, or the file that -o names.
#pragma once

#include <QByteArray>
#include <QString>

namespace transform {

struct TargetWrite {
    bool ok = true;
    QString description;  // the system's reason, empty on success
};

// A regular file (or none yet) is replaced atomically, so that a failed write leaves the old
// one as it was. Anything else that exists (a device such as /dev/null, a FIFO) is written in
// place: replacing it with a regular file would destroy it.
TargetWrite writeTarget(const QString& path, const QByteArray& bytes);

// All of bytes to standard output, flushed; a full disk or a closed pipe is a failure.
TargetWrite writeStandardOutput(const QByteArray& bytes);

}  // namespace transform
