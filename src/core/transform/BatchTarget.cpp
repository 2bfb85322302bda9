/*
 * Delivers finished output bytes to a named path or to standard output, and reports a failure as a
 * TargetWrite with the system's error text. writeTarget first looks at what the path names: a
 * directory is refused, an existing non-regular file goes to writeInPlace, and the rest, on
 * Windows every path, goes to recovery::safeWrite.
 */
#include "core/transform/BatchTarget.h"

#include "core/io/SafeWrite.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace transform {

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifndef _WIN32
// Opened as it is, without creating or truncating it: a device or FIFO has no bytes to lose.
TargetWrite writeInPlace(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {false, reason(errno)};
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked: with 10 left and n = 4, left becomes 6 and the
        // loop goes round again.
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so EIO stands in; the value is saved before close can
            // overwrite it.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return {false, reason(error)};
        }
        at += n;
        left -= n;
    }
    if (::close(fd) != 0 && errno != EINTR)
        return {false, reason(errno)};
    return {};
}
#endif

}  // namespace

TargetWrite writeTarget(const QString& path, const QByteArray& bytes)
{
#ifndef _WIN32
    const QByteArray local = QFile::encodeName(path);
    struct stat st {};
    // A failing stat, as for a file not there yet, falls through to safeWrite.
    if (::stat(local.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {false, reason(EISDIR)};
        if (!S_ISREG(st.st_mode))
            return writeInPlace(local, bytes);
    }
#endif
    const recovery::WriteResult written = recovery::safeWrite(path, bytes);
    return {written.ok, written.description};
}

TargetWrite writeStandardOutput(const QByteArray& bytes)
{
    // Cleared so that an earlier call's errno is not reported as the reason for this failure.
    errno = 0;
    const size_t n = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    if (n != size_t(bytes.size()) || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno ? errno : EIO;
        std::clearerr(stdout);
        return {false, reason(error)};
    }
    return {};
}

}  // namespace transform
