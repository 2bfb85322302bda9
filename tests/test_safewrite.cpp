// Writing over a file: which road is taken, what each road keeps of the file, and that a
// failure at any step leaves the former bytes exactly as they were.
#include "FileTestSupport.h"
#include "core/io/SafeWrite.h"
#include "core/transform/ResultFile.h"
#include "core/xml/XmlDocument.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using recovery::TargetFacts;
using recovery::WriteRoad;
using recovery::WriteStep;
using testsupport::readBytes;
using testsupport::writeBytes;

// Runs recovery::safeWrite on real files in a fresh temporary folder and checks the bytes, rights,
// inode and leftovers. chooseRoad tests the decision alone, from facts filled in by hand; the
// other tests reach a road by how they set up the file, a second hard link being the usual way to
// force the write in place. Failures are armed through failWriteStepForTesting, whose setting
// outlasts a single save, so it has to be cleared before a save that should succeed. These
// declarations let the enums be used as columns of test data.
Q_DECLARE_METATYPE(WriteRoad)
Q_DECLARE_METATYPE(WriteStep)
Q_DECLARE_METATYPE(recovery::Durability)

namespace {

// Follows symlinks, as stat does. The result of the call is not checked: roads() also asks before
// its "new" file exists, and then makes no use of the inode.
struct stat statOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Files in folder other than the ones expected: a temporary or backup left behind.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The new content is shorter, 601 bytes against 1001, so writing in place has to cut off the last
// 400. The different letters make any mixture of old and new visible in a comparison.
const QByteArray kOld = QByteArray(1000, 'o') + "\n";
const QByteArray kNew = QByteArray(600, 'n') + "\n";

}  // namespace

class TestSafeWrite : public QObject {
    Q_OBJECT

private slots:
    // Sends the standard locations to test folders, away from the user's own data. This holds for
    // this process only, which is why fileInReadOnlyFolder gives its child an environment of its
    // own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // init runs before each data row. emplace destroys the former QTemporaryDir, which deletes
        // its folder, so every row starts with an empty one.
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        recovery::failWriteStepForTesting(std::nullopt);
    }
    // Runs even when a check has returned early from a test, so an armed failure cannot reach the
    // next one.
    void cleanup() { recovery::failWriteStepForTesting(std::nullopt); }

    void chooseRoad_data();
    void chooseRoad();
    void roads_data();
    void roads();
    void failureKeepsOldFile_data();
    void failureKeepsOldFile();
    void failureLeavesNoNewFile_data();
    void failureLeavesNoNewFile();
    void everySaveKeepsHardLink_data();
    void everySaveKeepsHardLink();
    void fileInReadOnlyFolder();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Optional so that init can build a new folder each time; a QTemporaryDir cannot be copied.
    std::optional<QTemporaryDir> m_dir;
};

// The atomic road needs a writable folder, a single link and the user as owner; any one of these
// missing gives the in-place road. A rename would cut a hard link and change the owner, and it
// needs the right to create files in the folder. The symlink flag alone changes nothing: with one
// link the road is still A, with three it is P because of the links.
void TestSafeWrite::chooseRoad_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<qint64>("links");
    QTest::addColumn<bool>("owned");
    QTest::addColumn<bool>("symlink");
    QTest::addColumn<WriteRoad>("road");

    const auto A = WriteRoad::AtomicReplace;
    const auto P = WriteRoad::InPlace;
    QTest::newRow("new file, writable folder") << false << true << 1ll << true << false << A;
    QTest::newRow("new file, read-only folder") << false << false << 1ll << true << false << P;
    QTest::newRow("own file, writable folder") << true << true << 1ll << true << false << A;
    QTest::newRow("own file, read-only folder") << true << false << 1ll << true << false << P;
    QTest::newRow("hard link") << true << true << 2ll << true << false << P;
    QTest::newRow("someone else's file") << true << true << 1ll << false << false << P;
    QTest::newRow("symlink to own file") << true << true << 1ll << true << true << A;
    QTest::newRow("symlink into read-only folder") << true << false << 1ll << true << true << P;
    QTest::newRow("symlink to a hard link") << true << true << 3ll << true << true << P;
}

void TestSafeWrite::chooseRoad()
{
    QFETCH(bool, exists);
    QFETCH(bool, folderWritable);
    QFETCH(qint64, links);
    QFETCH(bool, owned);
    QFETCH(bool, symlink);
    QFETCH(WriteRoad, road);
    TargetFacts facts;
    facts.exists = exists;
    facts.folderWritable = folderWritable;
    facts.linkCount = links;
    facts.ownedByUser = owned;
    facts.reachedThroughSymlink = symlink;
    QCOMPARE(recovery::chooseWriteRoad(facts), road);
}

// setup: "plain", "new", "hardlink", "symlink"; the target is always "t.xml".
void TestSafeWrite::roads_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("sameInode");

    QTest::newRow("atomic over a file") << "plain" << false;
    QTest::newRow("atomic, new file") << "new" << false;
    QTest::newRow("in place over a hard link") << "hardlink" << true;
    QTest::newRow("through a symlink") << "symlink" << false;
}

void TestSafeWrite::roads()
{
    QFETCH(QString, setup);
    QFETCH(bool, sameInode);

    const QString target = path(QStringLiteral("t.xml"));
    // The path handed to safeWrite. It differs from target only in the symlink row, where the
    // bytes, rights and inode are still checked on the file behind the link.
    QString written = target;
    if (setup != QLatin1String("new")) {
        QVERIFY(writeBytes(target, kOld));
        // 0640 is not what a new file gets under the common umask 022, so a replacement that
        // forgot to copy the rights would show.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    }
    if (setup == QLatin1String("hardlink"))
        QVERIFY(::link(QFile::encodeName(target).constData(),
                       QFile::encodeName(path(QStringLiteral("other.xml"))).constData())
                == 0);
    if (setup == QLatin1String("symlink")) {
        written = path(QStringLiteral("link.xml"));
        QVERIFY(QFile::link(target, written));
    }
    // Taken before the save. A rename puts another inode under the name, while writing in place
    // keeps this one, so the comparison below tells which road was taken.
    const ino_t inode = statOf(target).st_ino;

    const recovery::WriteResult r = recovery::safeWrite(written, kNew);
    QVERIFY2(r.ok, qPrintable(r.description));
    QCOMPARE(readBytes(target), kNew);
    if (setup == QLatin1String("new")) {
        // As any new file: the user's umask decides.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // With umask 022 this is 0666 & ~022 = 0644.
        QCOMPARE(statOf(target).st_mode & 0777, 0666 & ~mask);
    } else {
        QCOMPARE(statOf(target).st_mode & 0777, mode_t(0640));
        QCOMPARE(statOf(target).st_ino == inode, sameInode);
    }
    // Both names share one inode, so the other one must show the new bytes too.
    if (setup == QLatin1String("hardlink"))
        QCOMPARE(readBytes(path(QStringLiteral("other.xml"))), kNew);
    // The link itself must survive: a rename onto its own path would have put a plain file there.
    if (setup == QLatin1String("symlink"))
        QVERIFY(QFileInfo(written).isSymLink());
    // One file for "plain" and "new", two where a second name was made; QDir::Files also counts a
    // symlink to a file. A forgotten temporary would raise the number.
    QCOMPARE(entries(m_dir->path()).size(), setup == QLatin1String("plain")
                                                    || setup == QLatin1String("new")
                                                ? 1
                                                : 2);
    // The in-place road keeps a copy of the old bytes while it writes, and a successful save must
    // remove it.
    QVERIFY(entries(recovery::backupFolder()).isEmpty());
}

void TestSafeWrite::failureKeepsOldFile_data()
{
    QTest::addColumn<bool>("hardLinked");  // the hard link sends the write in place
    QTest::addColumn<WriteStep>("step");

    QTest::newRow("atomic: create temp") << false << WriteStep::CreateTemp;
    QTest::newRow("atomic: write temp") << false << WriteStep::WriteTemp;
    QTest::newRow("atomic: sync temp") << false << WriteStep::SyncTemp;
    QTest::newRow("atomic: rename") << false << WriteStep::Rename;
    QTest::newRow("in place: read old bytes") << true << WriteStep::ReadOld;
    QTest::newRow("in place: keep a copy") << true << WriteStep::WriteBackup;
    QTest::newRow("in place: open") << true << WriteStep::OpenTarget;
    // From here on the target is already open and may hold new bytes when the step fails. After a
    // full write without the truncation it would be 601 new bytes followed by 400 old ones, so the
    // former content has to be put back from the copy.
    QTest::newRow("in place: write, half done") << true << WriteStep::WriteTarget;
    QTest::newRow("in place: truncate") << true << WriteStep::TruncateTarget;
    QTest::newRow("in place: sync") << true << WriteStep::SyncTarget;
}

void TestSafeWrite::failureKeepsOldFile()
{
    QFETCH(bool, hardLinked);
    QFETCH(WriteStep, step);

    const QString target = path(QStringLiteral("t.xml"));
    const QString other = path(QStringLiteral("other.xml"));
    QVERIFY(writeBytes(target, kOld));
    if (hardLinked)
        QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(other).constData())
                == 0);
    const QStringList before = entries(m_dir->path());

    // Arms one step to fail with this errno; the result must carry the same number and its text.
    recovery::failWriteStepForTesting(step, ENOSPC);
    const recovery::WriteResult r = recovery::safeWrite(target, kNew);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, ENOSPC);
    // This is the untranslated system text, so the test needs a locale with English messages.
    QCOMPARE(r.description, QStringLiteral("No space left on device"));
    QCOMPARE(readBytes(target), kOld);
    if (hardLinked)
        QCOMPARE(readBytes(other), kOld);
    QCOMPARE(entries(m_dir->path()), before);
    // Once the old bytes are back in place, the copy has no more use and must be gone after a
    // failure too.
    QVERIFY(entries(recovery::backupFolder()).isEmpty());

    // The next save goes through.
    recovery::failWriteStepForTesting(std::nullopt);
    QVERIFY(recovery::safeWrite(target, kNew).ok);
    QCOMPARE(readBytes(target), kNew);
}

// A file that did not exist is only named once it is whole: a failure at any step leaves no
// file under its name and nothing else in the folder, for the synced road and the one that
// leaves the sync to its caller.
void TestSafeWrite::failureLeavesNoNewFile_data()
{
    QTest::addColumn<WriteStep>("step");
    QTest::addColumn<recovery::Durability>("durability");

    for (const auto& [name, durability] :
         {std::pair {"synced", recovery::Durability::Synced},
          std::pair {"caller syncs", recovery::Durability::CallerSyncs}}) {
        QTest::addRow("%s: create", name) << WriteStep::CreateTemp << durability;
        QTest::addRow("%s: write, half done", name) << WriteStep::WriteTemp << durability;
        QTest::addRow("%s: put under its name", name) << WriteStep::Rename << durability;
    }
    // Only the synced road has this row, as the other leaves the sync to its caller and has no
    // such step to fail.
    QTest::newRow("synced: sync") << WriteStep::SyncTemp << recovery::Durability::Synced;
}

void TestSafeWrite::failureLeavesNoNewFile()
{
    QFETCH(WriteStep, step);
    QFETCH(recovery::Durability, durability);

    const QString target = path(QStringLiteral("fresh.xml"));
    recovery::failWriteStepForTesting(step, ENOSPC);
    // The target does not exist yet, so the write goes through a temporary; a half-written file
    // must never be seen under the final name.
    const recovery::WriteResult r = recovery::safeWrite(target, kNew, durability);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, ENOSPC);
    QVERIFY(!QFileInfo::exists(target));
    // The listing includes hidden files, so it catches a temporary that the check on the target's
    // name would miss.
    QVERIFY(entries(m_dir->path()).isEmpty());

    recovery::failWriteStepForTesting(std::nullopt);
    QVERIFY(recovery::safeWrite(target, kNew, durability).ok);
    QCOMPARE(readBytes(target), kNew);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Temporary files are often created with rights for the owner alone; the finished file must
    // have those of any new file.
    QCOMPARE(statOf(target).st_mode & 0777, 0666 & ~mask);
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("fresh.xml")});
}

// Each writer of the program saves over a hard-linked file without cutting the link.
void TestSafeWrite::everySaveKeepsHardLink_data()
{
    // Each row holds a whole save as a function of the path, so one test body serves both writers.
    // A new writer needs only a row of its own.
    QTest::addColumn<std::function<bool(const QString&)>>("save");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("document save") << std::function<bool(const QString&)>([](const QString& p) {
        xml::Document doc;
        return doc.loadXML(QStringLiteral("<a>新</a>")) && doc.save(p).ok;
    }) << QByteArray("<a>新</a>");
    QTest::newRow("result save") << std::function<bool(const QString&)>([](const QString& p) {
        return transform::writeResultFile(p, QStringLiteral("new")).ok;
    }) << QByteArray("new\r\n");
}

void TestSafeWrite::everySaveKeepsHardLink()
{
    using Save = std::function<bool(const QString&)>;
    QFETCH(Save, save);
    QFETCH(QByteArray, expected);

    const QString target = path(QStringLiteral("t.xml"));
    const QString other = path(QStringLiteral("other.xml"));
    QVERIFY(writeBytes(target, kOld));
    QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(other).constData())
            == 0);
    QVERIFY(save(target));
    // Read through the other name: had the link been cut, this would still give the old bytes. The
    // check is for containing, since a writer may put more around the text, as the line break
    // after "new" shows.
    QVERIFY(readBytes(other).contains(expected));

    // A failure keeps both names on the old bytes and says why.
    QVERIFY(writeBytes(target, kOld));
    // This step belongs to the in-place road only. If a writer replaced the file instead, the
    // armed failure would not be met and the save would succeed, failing the next check. cleanup
    // disarms it.
    recovery::failWriteStepForTesting(WriteStep::WriteTarget, EFBIG);
    QVERIFY(!save(target));
    QCOMPARE(readBytes(other), kOld);
}

// A file the user may write in a folder the user may not: only the in-place road can save it.
// Root may write every folder, so as root the save runs as "nobody".
void TestSafeWrite::fileInReadOnlyFolder()
{
    const bool root = ::geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (root && setpriv.isEmpty())
        QSKIP("running as root without setpriv: no unprivileged user to run the save as");

    const QString folder = path(QStringLiteral("shared"));
    // A folder the child can write to for its own data, since the document's folder is closed to
    // it.
    const QString home = path(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(home));
    const QString target = folder + QStringLiteral("/doc.xml");
    QVERIFY(writeBytes(target, kOld));
    const QByteArray t = QFile::encodeName(target);
    const ino_t inode = statOf(target).st_ino;
    if (root) {
        const uid_t nobody = 65534;
        // QTemporaryDir makes its folder with rights for the owner alone, so without this "nobody"
        // could not even reach the file inside it.
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
        // The file has to belong to the user who runs the save, or the write itself would be
        // refused.
        QVERIFY(::chown(t.constData(), nobody, nobody) == 0);
        QVERIFY(::chown(QFile::encodeName(home).constData(), nobody, nobody) == 0);
    }
    // Only now, after the document has been created: an ordinary user could not add a file to the
    // folder once it is read-only.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    env.insert(QStringLiteral("HOME"), home);
    child.setProcessEnvironment(env);
    const QString text = QStringLiteral("<a>written in place</a>");
    // setpriv drops the user, group and extra groups before it starts the child, as any of them
    // left from root could still open the folder.
    if (root)
        child.start(setpriv, {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                              QStringLiteral("--clear-groups"), QStringLiteral(SAFEWRITE_CHILD),
                              target, text});
    else
        child.start(QStringLiteral(SAFEWRITE_CHILD), {target, text});
    QVERIFY(child.waitForFinished(30000));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
    QVERIFY(readBytes(target).contains("written in place"));
    // The same inode proves that the file was written in place and not replaced.
    QCOMPARE(statOf(target).st_ino, inode);
    // Nothing but the document is left beside it.
    QCOMPARE(entries(folder), QStringList {QStringLiteral("doc.xml")});
}

// Runs without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestSafeWrite)
#include "test_safewrite.moc"
