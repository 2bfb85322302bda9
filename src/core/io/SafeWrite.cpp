/*
 * Replaces a file's contents while trying to keep the old ones recoverable if a step fails. On
 * Windows QSaveFile does the work. Elsewhere safeWrite resolves links, gathers facts about the
 * target and lets chooseWriteRoad pick: either a complete new file takes over the name, or the
 * existing file is overwritten after a backup was made. The low-level helpers return errno values,
 * 0 for success, which the two roads turn into a WriteResult. The steps also ask a mutex-guarded
 * test seam whether they should fail.
 */
#include "core/io/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <mutex>

#ifdef _WIN32
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace recovery {

namespace {

std::mutex g_seamMutex;
std::optional<WriteStep> g_failingStep;
int g_failingError = 0;

// True when the test seam makes step fail; error is then its errno.
bool injected(WriteStep step, int& error)
{
    // An empty optional equals no step, so a disarmed seam fails nothing. An armed one is not used
    // up by firing: the step keeps failing until failWriteStepForTesting is called again.
    const std::lock_guard lock(g_seamMutex);
    if (g_failingStep != step)
        return false;
    error = g_failingError;
    return true;
}

WriteResult failure(int error)
{
    WriteResult r;
    r.ok = false;
    r.error = error;
    r.description = qt_error_string(error);
    return r;
}

#ifndef _WIN32

// A symbolic link is written through to its target, however many links lead there.
QString followLinks(const QString& path)
{
    // Without this, the rename in atomicReplace would replace the link itself and leave its target
    // unchanged. The hop limit ends a cycle such as a -> b -> a; the path returned is then still a
    // link, and stat in safeWrite refuses it with ELOOP.
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = info.symLinkTarget();
    }
    return current;
}

// Read once: nothing in the program changes its umask, and every write needs it.
mode_t readUmask()
{
    // The umask() call can only tell the mask by setting a new one, which would briefly affect
    // files created by other threads; reading it from /proc changes nothing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal: "Umask:\t0022\n" is cut to "0022" and read as 022. If the
                // line is missing or unreadable, the usual 022 below is assumed.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    return 022;
}

mode_t currentUmask()
{
    static const mode_t mask = readUmask();
    return mask;
}

// Sole owner of a descriptor, closed when the scope ends. The destructor drops any error from
// close, so paths that must know whether the data arrived call close() themselves.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) { }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // close() itself can report a failed write-back (NFS); errno, 0 when none.
    int close()
    {
        // The member is cleared before closing, even if close then fails: a second close of the
        // same number could hit a descriptor another thread has just been given. Afterwards get()
        // is -1, which inPlace uses to see that it must reopen.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// Writes all of bytes at offset 0; errno, 0 when done. The seam's failure comes after half of
// the bytes, as a full disk would.
int writeAll(int fd, const QByteArray& bytes, std::optional<WriteStep> step = std::nullopt)
{
    // Without a step the seam is not asked, as for the backup and for putting old bytes back. With
    // a failing step and 10 bytes, 5 are written and the seam's error is returned.
    int seamError = 0;
    const bool fails = step && injected(*step, seamError);
    const qsizetype end = fails ? bytes.size() / 2 : bytes.size();
    qsizetype done = 0;
    while (done < end) {
        // The explicit offset makes the descriptor's position irrelevant, so inPlace can write the
        // old bytes from the start again through the same descriptor. A short write just continues
        // at done. Nothing is truncated here; a longer old tail is the caller's to cut.
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(end - done), off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += n;
    }
    return fails ? seamError : 0;
}

int syncFd(int fd, WriteStep step)
{
    int error = 0;
    if (injected(step, error))
        return error;
    return ::fsync(fd) == 0 ? 0 : errno;
}

int readAll(const QByteArray& path, QByteArray& out)
{
    int error = 0;
    if (injected(WriteStep::ReadOld, error))
        return error;
    Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    out.clear();
    char buffer[65536];
    for (;;) {
        // Reads until end of file instead of trusting a size taken beforehand. An interrupted read
        // is repeated.
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        out.append(buffer, n);
    }
}

// Makes the new directory entry itself durable, which syncing the file does not promise. It runs
// after the file has its name, and a failure here is not reported.
void syncFolder(const QByteArray& folder)
{
    Fd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// A new file is written unnamed in its folder and linked under its name only when complete:
// one change of the folder instead of a create and a rename, which matters when many threads
// write into one folder. False when the file system or the name refuses it (the name appeared
// meanwhile, no O_TMPFILE, no /proc): the caller then takes the temporary-and-rename road.
// A failure of the writer's own steps is in result.
#ifdef O_TMPFILE
bool linkNewFile(const QByteArray& target, const QByteArray& folder, mode_t mode,
                 const QByteArray& bytes, Durability durability, WriteResult& result)
{
    // True means result is final, whether success or failure; false means nothing was put in place
    // and the caller should go on with the temporary file.
    int error = 0;
    if (injected(WriteStep::CreateTemp, error)) {
        result = failure(error);
        return true;
    }
    Fd fd(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd.get() < 0)
        return false;
    // open applied the umask once more; the mode asked for is the one the file gets.
    if (::fchmod(fd.get(), mode) != 0
        || (error = writeAll(fd.get(), bytes, WriteStep::WriteTemp)) != 0
        || (durability == Durability::Synced
            && (error = syncFd(fd.get(), WriteStep::SyncTemp)) != 0)) {
        // error is still 0 only when fchmod failed, because the later steps were then skipped; the
        // reason is in errno.
        result = failure(error ? error : errno);
        return true;  // the unnamed file goes with its descriptor
    }
    if (injected(WriteStep::Rename, error)) {
        result = failure(error);
        return true;
    }
    // The /proc entry is a link to the open unnamed file, and AT_SYMLINK_FOLLOW makes linkat name
    // that file instead of the entry. Unlike rename, linkat never replaces an existing name; it
    // reports EEXIST.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW)
        != 0) {
        if (errno == EEXIST || errno == ENOENT || errno == EPERM || errno == EXDEV)
            return false;
        result = failure(errno);
        return true;
    }
    if ((error = fd.close()) != 0) {
        // Named already: what close reports is a write-back failure of bytes now in place.
        ::unlink(target.constData());
        result = failure(error);
        return true;
    }
    if (durability == Durability::Synced)
        syncFolder(folder);
    result = {};
    return true;
}
#endif

WriteResult atomicReplace(const QByteArray& target, const QByteArray& folder, mode_t mode,
                          const QByteArray& bytes, Durability durability, bool exists)
{
#ifdef O_TMPFILE
    if (!exists) {
        WriteResult linked;
        if (linkNewFile(target, folder, mode, bytes, durability, linked))
            return linked;
    }
#else
    Q_UNUSED(exists);
#endif
    // The temporary file must be in the target's folder because rename cannot cross file systems.
    // mkostemp overwrites the six X's in this buffer, so temp afterwards holds the real name:
    // "/d/a.xml" may give "/d/.a.xml.k3Qz9b".
    QByteArray temp = folder + "/." + QFileInfo(QString::fromLocal8Bit(target)).fileName().toLocal8Bit()
        + ".XXXXXX";
    int error = 0;
    if (injected(WriteStep::CreateTemp, error))
        return failure(error);
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return failure(errno);
    // The error comes in as a value, so the close and unlink here cannot overwrite the errno being
    // reported.
    const auto fail = [&](int e) {
        fd.reset();
        ::unlink(temp.constData());
        return failure(e);
    };
    // mkostemp creates the file with mode 0600; without this the replaced file would lose its
    // permissions.
    if (::fchmod(fd.get(), mode) != 0)
        return fail(errno);
    if ((error = writeAll(fd.get(), bytes, WriteStep::WriteTemp)) != 0)
        return fail(error);
    // The contents must reach the disk before the rename, or a crash could leave the name pointing
    // at incomplete data.
    if (durability == Durability::Synced && (error = syncFd(fd.get(), WriteStep::SyncTemp)) != 0)
        return fail(error);
    // Closed before the rename so that a late write-back error still leaves the old file under its
    // name.
    if ((error = fd.close()) != 0)
        return fail(error);
    if (injected(WriteStep::Rename, error) || ::rename(temp.constData(), target.constData()) != 0)
        return fail(error ? error : errno);
    if (durability == Durability::Synced)
        syncFolder(folder);
    return {};
}

// Copies old into a file of its own in the backup folder; its path, or empty with error set.
QByteArray writeBackup(const QByteArray& old, int& error)
{
    if (injected(WriteStep::WriteBackup, error))
        return QByteArray();
    const QString folder = backupFolder();
    if (!QDir().mkpath(folder)) {
        // mkpath reports only success or failure, so EACCES stands in for whatever the cause was.
        error = EACCES;
        return QByteArray();
    }
    QByteArray path = QFile::encodeName(folder) + "/save-XXXXXX";
    Fd fd(::mkostemp(path.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        error = errno;
        return QByteArray();
    }
    // Synced whatever durability the caller asked for: the target is overwritten next, and this is
    // then the only copy of the old bytes on disk.
    if ((error = writeAll(fd.get(), old)) != 0 || (error = ::fsync(fd.get()) == 0 ? 0 : errno) != 0
        || (error = fd.close()) != 0) {
        fd.reset();
        ::unlink(path.constData());
        return QByteArray();
    }
    return path;
}

WriteResult inPlace(const QByteArray& target, bool exists, const QByteArray& bytes)
{
    QByteArray old;
    QByteArray backup;
    int error = 0;
    // Both copies of the old contents must exist before the target is opened for writing; if
    // either cannot be made, the target is left untouched.
    if (exists) {
        if ((error = readAll(target, old)) != 0)
            return failure(error);
        backup = writeBackup(old, error);
        if (backup.isEmpty())
            return failure(error);
    }
    const auto dropBackup = [&] {
        if (!backup.isEmpty())
            ::unlink(backup.constData());
    };

    if (injected(WriteStep::OpenTarget, error)) {
        dropBackup();
        return failure(error);
    }
    // There is no O_TRUNC, so the old bytes stay until they are overwritten. For a new file O_EXCL
    // refuses one that appeared since safeWrite looked, as no backup of it was taken.
    Fd fd(::open(target.constData(), O_WRONLY | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL),
                 0666));
    if (fd.get() < 0) {
        error = errno;
        dropBackup();
        return failure(error);
    }

    const auto truncateTo = [&](qsizetype size, WriteStep step) {
        int e = 0;
        if (injected(step, e))
            return e;
        return ::ftruncate(fd.get(), off_t(size)) == 0 ? 0 : errno;
    };
    // The file is cut only after all new bytes are in: writing "xyz" over "abcde" gives "xyzde",
    // and truncating to 3 leaves "xyz".
    error = writeAll(fd.get(), bytes, WriteStep::WriteTarget);
    if (error == 0)
        error = truncateTo(bytes.size(), WriteStep::TruncateTarget);
    if (error == 0)
        error = syncFd(fd.get(), WriteStep::SyncTarget);
    if (error == 0)
        error = fd.close();
    if (error == 0) {
        dropBackup();
        return {};
    }

    // Put the old bytes back; the backup stays only when that fails too.
    if (!exists) {
        fd.reset();
        ::unlink(target.constData());
        return failure(error);
    }
    // A failed close has already given up the descriptor, so restoring needs a new one.
    if (fd.get() < 0)
        fd.reset(::open(target.constData(), O_WRONLY | O_CLOEXEC));
    // Truncating matters here when the new contents were longer than the old. The backup goes only
    // after the restored bytes are synced and closed; the caller gets the first error either way.
    const bool restored = fd.get() >= 0 && writeAll(fd.get(), old) == 0
        && ::ftruncate(fd.get(), off_t(old.size())) == 0 && ::fsync(fd.get()) == 0
        && fd.close() == 0;
    if (restored)
        dropBackup();
    return failure(error);
}

#endif

}  // namespace

// A replaced file is a new inode: other hard links would keep the old contents, and the owner
// would become the current user. A file with two links or another owner is therefore written in
// place, as is one whose folder takes no new entries.
WriteRoad chooseWriteRoad(const TargetFacts& facts)
{
    if (!facts.exists)
        return facts.folderWritable ? WriteRoad::AtomicReplace : WriteRoad::InPlace;
    if (facts.folderWritable && facts.linkCount == 1 && facts.ownedByUser)
        return WriteRoad::AtomicReplace;
    return WriteRoad::InPlace;
}

QString backupFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return (base.isEmpty() ? QDir::tempPath() + QLatin1String("/tolvane") : base)
        + QLatin1String("/save-backup");
}

void failWriteStepForTesting(std::optional<WriteStep> step, int error)
{
    const std::lock_guard lock(g_seamMutex);
    g_failingStep = step;
    g_failingError = error;
}

WriteResult safeWrite(const QString& path, const QByteArray& bytes, Durability durability)
{
#ifdef _WIN32
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()
        || !file.commit()) {
        WriteResult r;
        r.ok = false;
        // The message is read before cancelWriting, while it still describes the step that failed.
        r.description = file.errorString();
        file.cancelWriting();
        return r;
    }
    return {};
#else
    const QString resolved = followLinks(path);
    const QByteArray target = QFile::encodeName(resolved);
    const QByteArray folder = QFile::encodeName(QFileInfo(resolved).absolutePath());

    TargetFacts facts;
    facts.reachedThroughSymlink = resolved != QFileInfo(path).absoluteFilePath();
    struct stat st {};
    // ENOENT alone means a new file. Any other error, such as EACCES on a parent folder, stops the
    // write, since the target's state is unknown.
    if (::stat(target.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return failure(EISDIR);
        facts.exists = true;
        facts.linkCount = qint64(st.st_nlink);
        facts.ownedByUser = st.st_uid == ::geteuid();
    } else if (errno != ENOENT) {
        return failure(errno);
    }
    // Creating or renaming an entry needs both write and search permission on the folder.
    facts.folderWritable = ::access(folder.constData(), W_OK | X_OK) == 0;

    if (chooseWriteRoad(facts) == WriteRoad::AtomicReplace) {
        // An existing file keeps its permission bits. A new one gets what a plain create would
        // give, 0666 with umask 022 making 0644; it is computed here because fchmod ignores the
        // umask.
        const mode_t mode = facts.exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
        return atomicReplace(target, folder, mode, bytes, durability, facts.exists);
    }
    // Durability is not passed on because the in-place road always syncs.
    return inPlace(target, facts.exists, bytes);
#endif
}

WriteResult syncFileSystem(const QString& path)
{
#ifdef _WIN32
    Q_UNUSED(path);
    return {};
#else
    int error = 0;
    if (injected(WriteStep::SyncFileSystem, error))
        return failure(error);
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return failure(errno);
    // Flushes the whole file system that holds path, so a batch of writes made without
    // Durability::Synced can be made durable with a single call.
    if (::syncfs(fd.get()) != 0)
        return failure(errno);
    return {};
#endif
}

}  // namespace recovery
