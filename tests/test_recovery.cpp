// Crash recovery: snapshots of both panes, the start-up offer, and a real instance killed.
#include "RecoveryTestSupport.h"
#include "core/recovery/Recovery.h"
#include "frmMainTestAccess.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace testsupport;

namespace {

// The lines are joined with CR LF, so comparing this text with what comes back also checks the
// line breaks. It is plain ASCII, so fromLatin1 reads it exactly.
const char* const kIdentity =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\r\n"
    "<xsl:template match=\"/\"><xsl:copy-of select=\".\"/></xsl:template>\r\n"
    "</xsl:stylesheet>";

// Gives the UTF-16 code units as hex in the machine's own byte order: "a" becomes "6100" on a
// little-endian machine. Texts with line breaks, tabs or Japanese thus pass unharmed through
// environment variables and a line-by-line output. The child has to use the same form.
QByteArray toHex(const QString& s)
{
    // size() counts code units, not characters: U+1F600 is two units, so four bytes and eight hex
    // digits.
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2).toHex();
}

// Reverses toHex. Empty input gives an empty string, so a line the child never printed shows up as
// a failed comparison and not as a crash.
QString fromHex(const QByteArray& hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

// A process id that no process has any more.
qint64 deadProcessId()
{
    // Starts a program that ends at once and remembers its number. The result is -1 if it can't be
    // started, which leaveStaleFile catches with its pid > 0 check.
    QProcess p;
    p.start(QStringLiteral("/bin/true"), {});
    if (!p.waitForStarted())
        return -1;
    // Has to be read before the wait, because QProcess reports 0 once the process has finished.
    // The wait also reaps the child; until then the system would still list its number.
    const qint64 pid = p.processId();
    p.waitForFinished();
    return pid;
}

// A recovery file as an instance that died leaves it: the snapshot and a lock naming a process
// that is gone (or no lock at all).
void leaveStaleFile(const QString& folder, const QString& id, const Recovery::Snapshot& s,
                    bool withLock = true)
{
    // mkpath also succeeds for a folder that is already there, so one test can leave several files
    // in the same place.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(Recovery::writeSnapshot(folder + QLatin1Char('/') + id + QLatin1String(".dat"), s));
    if (!withLock)
        return;
    const qint64 pid = deadProcessId();
    QVERIFY(pid > 0);
    QFile lock(folder + QLatin1Char('/') + id + QLatin1String(".lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    // Three lines: process id, a name, host name. A process id means something only on the machine
    // that gave it out, so the real host name has to stand beside it.
    lock.write(QByteArray::number(pid) + "\ntolvane\n" + QSysInfo::machineHostName().toUtf8()
               + "\n");
}

QStringList recoveryEntries(const QString& folder)
{
    // The pattern takes snapshots, locks and half-written leftovers alike: one snapshot with its
    // lock counts as 2. A folder that doesn't exist gives an empty list, so isEmpty() holds there
    // too.
    return QDir(folder).entryList({QStringLiteral("recovery-*")}, QDir::Files | QDir::Hidden);
}

// The tag goes into both texts and both paths, so a mixed-up file or field shows in a comparison.
// Equal arguments give equal snapshots, which lets tests call this again for the expected value.
Recovery::Snapshot sample(const QString& tag, qint64 savedAt = 1)
{
    Recovery::Snapshot s;
    s.savedAt = savedAt;
    s.xmlText = QStringLiteral("<a>%1\r\n  日本語</a>\r\n").arg(tag);
    s.xslText = QString::fromLatin1(kIdentity) + tag;
    s.xmlPath = QStringLiteral("/tmp/文書 %1.xml").arg(tag);
    s.xslPath = QStringLiteral("/tmp/%1.xsl").arg(tag);
    return s;
}

}  // namespace

// Tests the recovery files through a window from the fixture, with scripted answers for its
// questions. The usual path is: offerRecovery() as at start-up, change a pane, snapshotNow(),
// waitForWrites(), then read the file back with Recovery::readSnapshot(). Answers are queued
// before the call that asks. Qt Test runs init() and cleanup() around every data row, so rows
// share no window. The last test uses child processes instead, since only a real kill skips the
// destructors.
class TestRecovery : public QObject, protected RecoveryFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fileRoundTrip_data();
    void fileRoundTrip();
    void damagedFileIsNoSnapshot_data();
    void damagedFileIsNoSnapshot();
    void snapshotAfterQuietTime();
    void snapshotReadsAsThePane_data();
    void snapshotReadsAsThePane();
    void continuousTypingStillSnapshots();
    void nothingUnsavedNoFile();
    void snapshotBeforeTransform();
    void closing_data();
    void closing();
    void destroyedWindowLeavesNothing();
    void staleFileOffered_data();
    void staleFileOffered();
    void severalStaleFilesNewestFirst();
    void damagedAndLeftoverFilesGoUnasked();
    void liveInstanceNotTaken();
    void killedInstanceOffersTextsBack();

};

void TestRecovery::init()
{
    setUp();
}

void TestRecovery::cleanup()
{
    tearDown();
}

void TestRecovery::fileRoundTrip_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("xsl");
    // Used as the XML path; the test appends ".xsl" for the other one. Even a row with an empty
    // path therefore stores ".xsl" there.
    QTest::addColumn<QString>("path");
    QTest::newRow("both empty") << QString() << QString() << QString();
    QTest::newRow("CR LF kept") << QStringLiteral("\r\n<a>\r\n\r\n</a>\r\n")
                                << QStringLiteral("x\r\n") << QStringLiteral("/a/b.xml");
    QTest::newRow("Japanese and beyond the BMP")
        << QStringLiteral("<名前>髙橋①㈱ \U0001F600</名前>") << QStringLiteral("\t\u00a0")
        << QStringLiteral("/ホーム/文書.xml");
    // NUL would end a text read up to a terminator, and a high surrogate without its partner
    // doesn't survive a conversion to UTF-8. The row passes only if every code unit comes back as
    // it was.
    QTest::newRow("NUL and lone surrogate")
        << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << QString(QChar(0xD800))
        << QString();
    QTest::newRow("large") << QString(3'000'000, QLatin1Char('x')) << QStringLiteral("<y/>")
                           << QString();
}

void TestRecovery::fileRoundTrip()
{
    QFETCH(QString, xml);
    QFETCH(QString, xsl);
    QFETCH(QString, path);
    Recovery::Snapshot s {1234567890123, path, path + QStringLiteral(".xsl"), xml, xsl};
    const QString file = m_data->filePath(QStringLiteral("r.dat"));
    QVERIFY(Recovery::writeSnapshot(file, s));
    const auto back = Recovery::readSnapshot(file);
    QVERIFY(back);
    QCOMPARE(back->savedAt, s.savedAt);
    QCOMPARE(back->xmlPath, s.xmlPath);
    QCOMPARE(back->xslPath, s.xslPath);
    QCOMPARE(back->xmlText, xml);
    QCOMPARE(back->xslText, xsl);
    // With false as the second argument the times and paths are still read, but the texts are left
    // empty.
    const auto header = Recovery::readSnapshot(file, false);
    QVERIFY(header);
    QCOMPARE(header->xmlPath, s.xmlPath);
    QVERIFY(header->xmlText.isEmpty());
}

void TestRecovery::damagedFileIsNoSnapshot_data()
{
    QTest::addColumn<int>("cut");   // bytes cut off the end; -1: a byte added
    QTest::addColumn<int>("flip");  // offset of a byte changed; -1: none
    QTest::newRow("cut at the end mark") << 1 << -1;
    QTest::newRow("cut inside a text") << 40 << -1;
    // 10000 is more than the file holds, so the test limits the cut to size - 8 and exactly the
    // first 8 bytes remain.
    QTest::newRow("only the magic") << 10000 << -1;
    QTest::newRow("trailing byte") << -1 << -1;
    QTest::newRow("wrong magic") << 0 << 0;
    QTest::newRow("huge count") << 0 << 23;
}

void TestRecovery::damagedFileIsNoSnapshot()
{
    QFETCH(int, cut);
    QFETCH(int, flip);
    const QString file = m_data->filePath(QStringLiteral("r.dat"));
    QVERIFY(Recovery::writeSnapshot(file, sample(QStringLiteral("x"))));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    // At least 8 bytes stay, however large the cut.
    if (cut > 0)
        bytes.chop(std::min<qsizetype>(cut, bytes.size() - 8));
    // The snapshot itself is complete here; a file that goes on after its end has to be refused as
    // well.
    if (cut < 0)
        bytes.append('\0');
    // Overwrites one byte in place, so the length stays right and only the content can give the
    // damage away.
    if (flip >= 0)
        bytes[flip] = char(0x7f);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QVERIFY(!Recovery::readSnapshot(file));
    // Reading without the texts has to notice the damage too, even where the cut lies inside a
    // text it would not return.
    QVERIFY(!Recovery::readSnapshot(file, false));
}

void TestRecovery::snapshotAfterQuietTime()
{
    // Quiet time 20 ms, longest delay an hour: a file that appears during this test comes from the
    // quiet time alone.
    m_w->recovery().setDelays(20, 3'600'000);
    m_w->offerRecovery();
    const QString file = m_w->recovery().filePath();
    QVERIFY(file.startsWith(folder() + QLatin1Char('/')));
    QVERIFY(!QFile::exists(file));  // nothing changed yet

    QTest::keyClicks(controls(*m_w).txtXML, QStringLiteral("<a/>"));
    controls(*m_w).txtXSL->setText(QStringLiteral("x\ny"));
    m_w->mstrXMLPath = QStringLiteral("/p/a.xml");
    // Retries while running the event loop, which the timer needs in order to fire.
    QTRY_VERIFY(QFile::exists(file));
    // Snapshots are written in the background, so each read of the file waits for the writer
    // first.
    m_w->recovery().waitForWrites();
    auto s = Recovery::readSnapshot(file);
    QVERIFY(s);
    QCOMPARE(s->xmlText, QStringLiteral("<a/>"));
    // The pane was given a bare LF; the snapshot holds the pane's CR LF.
    QCOMPARE(s->xslText, QStringLiteral("x\r\ny"));
    QCOMPARE(s->xmlPath, QStringLiteral("/p/a.xml"));
    // The lock has the snapshot's base name, which is how the two are recognised as a pair.
    QVERIFY(QFile::exists(folder() + QLatin1Char('/') + QFileInfo(file).completeBaseName()
                          + QStringLiteral(".lock")));

    // Unchanged since the last snapshot: nothing is written again.
    const qint64 first = s->savedAt;
    // Moves the clock on. Without the pause a second write could fall into the same millisecond
    // and carry the same savedAt, and the comparison below would not notice it.
    QTest::qWait(5);
    m_w->recovery().snapshotNow();
    m_w->recovery().waitForWrites();
    QCOMPARE(Recovery::readSnapshot(file)->savedAt, first);

    // A path change alone is worth a snapshot.
    m_w->mstrXSLPath = QStringLiteral("/p/b.xsl");
    m_w->recovery().snapshotNow();
    m_w->recovery().waitForWrites();
    s = Recovery::readSnapshot(file);
    QCOMPARE(s->xslPath, QStringLiteral("/p/b.xsl"));
    // The XML text did not change, yet it is in the new file: a snapshot holds both panes whole,
    // not just the difference.
    QCOMPARE(s->xmlText, QStringLiteral("<a/>"));
}

void TestRecovery::snapshotReadsAsThePane_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // LF, CR and CR LF each count as one break. The CR LF before "d" must not turn into two.
    QTest::newRow("mixed breaks") << QStringLiteral("a\nb\rc\r\nd")
                                  << QStringLiteral("a\r\nb\r\nc\r\nd");
    QTest::newRow("breaks at both ends")
        << QStringLiteral("\r\n\r\nx\r\n") << QStringLiteral("\r\n\r\nx\r\n");
    // An empty expectation means that no fixed result is demanded; the test then compares with the
    // pane's own text() only.
    QTest::newRow("Unicode separators") << QStringLiteral("a\u2028b\u2029c") << QString();
    QTest::newRow("one break only") << QStringLiteral("\n") << QStringLiteral("\r\n");
}

void TestRecovery::snapshotReadsAsThePane()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    m_w->offerRecovery();
    controls(*m_w).txtXML->setText(text);
    controls(*m_w).txtXSL->setText(QStringLiteral("\u65e5\r\n"));
    m_w->recovery().snapshotNow();
    m_w->recovery().waitForWrites();
    const auto s = Recovery::readSnapshot(m_w->recovery().filePath());
    QVERIFY(s);
    // The pane's own reading is the measure, so this holds for every row, also for those without a
    // fixed expectation.
    QCOMPARE(s->xmlText, controls(*m_w).txtXML->text());
    if (!expected.isEmpty())
        QCOMPARE(s->xmlText, expected);
    QCOMPARE(s->xslText, QStringLiteral("\u65e5\r\n"));
    m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
}

void TestRecovery::continuousTypingStillSnapshots()
{
    // The quiet time never passes; the longest delay still brings a snapshot.
    m_w->recovery().setDelays(3'600'000, 20);
    m_w->offerRecovery();
    // Nothing calls snapshotNow() here. With a quiet time of an hour, the file can only come from
    // the 20 ms limit.
    QTest::keyClicks(controls(*m_w).txtXSL, QStringLiteral("abc"));
    QTRY_VERIFY(QFile::exists(m_w->recovery().filePath()));
}

void TestRecovery::nothingUnsavedNoFile()
{
    m_w->offerRecovery();
    const QString file = m_w->recovery().filePath();
    controls(*m_w).txtXML->setText(QStringLiteral("<a/>"));
    m_w->recovery().snapshotNow();
    m_w->recovery().waitForWrites();
    QVERIFY(QFile::exists(file));
    // Saved: with nothing to lose the file goes.
    m_w->mblnXMLChanged = false;
    // Same call as before, opposite effect: with neither changed flag set, snapshotNow() removes
    // the file instead of writing one. The flags decide, not whether the panes hold text.
    m_w->recovery().snapshotNow();
    m_w->recovery().waitForWrites();
    QVERIFY(!QFile::exists(file));
    // Changed again: back it comes, with the pane that was not read again still in it.
    controls(*m_w).txtXSL->setText(QStringLiteral("<b/>"));
    m_w->recovery().snapshotNow();
    m_w->recovery().waitForWrites();
    const auto s = Recovery::readSnapshot(file);
    QVERIFY(s);
    QCOMPARE(s->xmlText, QStringLiteral("<a/>"));
    QCOMPARE(s->xslText, QStringLiteral("<b/>"));
}

void TestRecovery::snapshotBeforeTransform()
{
    // With both delays at an hour no timer can write the file, so it has to come from the
    // transformation's start.
    m_w->recovery().setDelays(3'600'000, 3'600'000);
    m_w->offerRecovery();
    controls(*m_w).txtXML->setText(QStringLiteral("<a>\r\n日本</a>"));
    controls(*m_w).txtXSL->setText(QString::fromLatin1(kIdentity));
    QVERIFY(!QFile::exists(m_w->recovery().filePath()));
    // A shortcut reaches only the active window, so the key press has to wait until this one is.
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    // Ctrl+G goes through the real shortcut. No waitForWrites() follows, because the snapshot has
    // to be complete by the time the key press returns.
    QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    // On disk before the transformation ran, without waiting for the quiet time.
    const auto s = Recovery::readSnapshot(m_w->recovery().filePath());
    QVERIFY(s);
    QCOMPARE(s->xmlText, QStringLiteral("<a>\r\n日本</a>"));
    QCOMPARE(s->xslText, QString::fromLatin1(kIdentity));
    // The result window may not exist yet, so the pointer is tested first on each retry.
    QTRY_VERIFY(m_w->existingResultWindow()
                && !m_w->existingResultWindow()->txtResult->text().isEmpty());
}

void TestRecovery::closing_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("OK closes and removes the file") << true;
    QTest::newRow("Cancel keeps window and file") << false;
}

void TestRecovery::closing()
{
    QFETCH(bool, answer);
    m_w->offerRecovery();
    controls(*m_w).txtXML->setText(QStringLiteral("<a/>"));
    m_w->recovery().snapshotNow();
    m_w->recovery().waitForWrites();
    // Another snapshot still on its way when the window closes.
    controls(*m_w).txtXML->setText(QString(2'000'000, QLatin1Char('y')));
    // Deliberately not followed by waitForWrites(): two million characters keep the writer busy,
    // so that close() meets an unfinished write.
    m_w->recovery().snapshotNow();
    m_dialogs->answerOkCancel(answer);
    // close() returns false when the window refuses to close, so its result equals the answer: OK
    // closes, Cancel doesn't.
    QCOMPARE(m_w->close(), answer);
    // Lets the pending write end before looking. A writer finishing late must not put back the
    // file that closing removed.
    m_w->recovery().waitForWrites();
    if (answer) {
        QVERIFY(recoveryEntries(folder()).isEmpty());
        QVERIFY(!m_w->recovery().isActive());
    } else {
        QVERIFY(QFile::exists(m_w->recovery().filePath()));
        QVERIFY(m_w->recovery().isActive());
        // After Cancel the window lives on; clearing the flag leaves it nothing unsaved when
        // cleanup() runs.
        m_w->mblnXMLChanged = false;
    }
}

void TestRecovery::destroyedWindowLeavesNothing()
{
    m_w->offerRecovery();
    controls(*m_w).txtXSL->setText(QStringLiteral("<b/>"));
    m_w->recovery().snapshotNow();
    m_w->recovery().waitForWrites();
    QCOMPARE(recoveryEntries(folder()).size(), 2);  // the file and its lock
    // Destroyed without close() and without a scripted answer, although its text is still marked
    // as changed. An orderly destruction clears up; only a process that dies leaves files behind.
    m_w.reset();
    QVERIFY(recoveryEntries(folder()).isEmpty());
}

void TestRecovery::staleFileOffered_data()
{
    QTest::addColumn<bool>("withLock");
    QTest::addColumn<bool>("answer");
    QTest::newRow("dead owner, OK") << true << true;
    QTest::newRow("dead owner, Cancel") << true << false;
    // Without a lock nobody claims the snapshot, so it is offered just like one whose owner is
    // dead.
    QTest::newRow("no lock, OK") << false << true;
}

void TestRecovery::staleFileOffered()
{
    QFETCH(bool, withLock);
    QFETCH(bool, answer);
    const Recovery::Snapshot s = sample(QStringLiteral("gone"));
    leaveStaleFile(folder(), QStringLiteral("recovery-1-deadbeef"), s, withLock);
    // Queued first, because offerRecovery() asks and acts on the answer before it returns.
    m_dialogs->answerOkCancel(answer);
    m_w->offerRecovery();
    QCOMPARE(m_dialogs->calls.size(), std::size_t(1));
    QCOMPARE(m_dialogs->calls[0].kind, QStringLiteral("okCancel"));
    QCOMPARE(m_dialogs->calls[0].title, QStringLiteral("Tolvane"));
    QCOMPARE(m_dialogs->calls[0].text,
             QStringLiteral("前回終了時に保存されていない内容があります。復元しますか？"));
    // Both files go whatever the answer: OK has moved the texts into this window, and Cancel gives
    // them up.
    QVERIFY(!QFile::exists(folder() + QStringLiteral("/recovery-1-deadbeef.dat")));
    QVERIFY(!QFile::exists(folder() + QStringLiteral("/recovery-1-deadbeef.lock")));
    if (answer) {
        QCOMPARE(controls(*m_w).txtXML->text(), s.xmlText);
        QCOMPARE(controls(*m_w).txtXSL->text(), s.xslText);
        QCOMPARE(m_w->mstrXMLPath, s.xmlPath);
        QCOMPARE(m_w->mstrXSLPath, s.xslPath);
        QVERIFY(m_w->mblnXMLChanged && m_w->mblnXSLChanged);
        // The restored texts are this instance's own unsaved texts now.
        const auto own = Recovery::readSnapshot(m_w->recovery().filePath());
        // Read without waitForWrites(): the old file is already gone, so the window's own copy has
        // to be on disk when offerRecovery() returns.
        QVERIFY(own);
        QCOMPARE(own->xmlText, s.xmlText);
        QCOMPARE(own->xslPath, s.xslPath);
        m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
    } else {
        QVERIFY(controls(*m_w).txtXML->text().isEmpty());
        QVERIFY(m_w->mstrXMLPath.isEmpty());
        QVERIFY(!m_w->mblnXMLChanged && !m_w->mblnXSLChanged);
        QVERIFY(recoveryEntries(folder()).isEmpty());
    }
}

// The times 100, 300 and 200 belong to files 1, 2 and 3, so newest first means 2, 3, 1. That
// differs from the order of the names in either direction, and sorting by name would fail here.
void TestRecovery::severalStaleFilesNewestFirst()
{
    leaveStaleFile(folder(), QStringLiteral("recovery-1-00000001"),
                   sample(QStringLiteral("old"), 100));
    leaveStaleFile(folder(), QStringLiteral("recovery-2-00000002"),
                   sample(QStringLiteral("new"), 300));
    leaveStaleFile(folder(), QStringLiteral("recovery-3-00000003"),
                   sample(QStringLiteral("mid"), 200));
    // Cancel drops the newest; OK restores the next; the oldest waits for the next start.
    m_dialogs->answerOkCancel(false);
    // Answers are used in the order they were queued: the first goes to the file saved at 300,
    // this one to the file saved at 200.
    m_dialogs->answerOkCancel(true);
    m_w->offerRecovery();
    // Two questions for three files: the first OK ends the asking.
    QCOMPARE(m_dialogs->calls.size(), std::size_t(2));
    QCOMPARE(controls(*m_w).txtXSL->text(), sample(QStringLiteral("mid")).xslText);
    QVERIFY(!QFile::exists(folder() + QStringLiteral("/recovery-2-00000002.dat")));
    QVERIFY(!QFile::exists(folder() + QStringLiteral("/recovery-3-00000003.dat")));
    QVERIFY(QFile::exists(folder() + QStringLiteral("/recovery-1-00000001.dat")));
    m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
    // Destroying the window removes its own snapshot of the restored texts, so the next start
    // finds only the oldest file.
    m_w.reset();

    // The next start offers the one that is left.
    m_dialogs->answerOkCancel(true);
    m_w = newWindow();
    m_w->offerRecovery();
    QCOMPARE(controls(*m_w).txtXML->text(), sample(QStringLiteral("old")).xmlText);
    QVERIFY(!QFile::exists(folder() + QStringLiteral("/recovery-1-00000001.dat")));
    m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
}

void TestRecovery::damagedAndLeftoverFilesGoUnasked()
{
    leaveStaleFile(folder(), QStringLiteral("recovery-1-0000000a"), sample(QStringLiteral("a")));
    // 30 bytes keep the beginning of the file and cut off the rest.
    QFile::resize(folder() + QStringLiteral("/recovery-1-0000000a.dat"), 30);
    // What an interrupted atomic write leaves, and a lock whose file was never written.
    leaveStaleFile(folder(), QStringLiteral("recovery-2-0000000b"), sample(QStringLiteral("b")));
    QVERIFY(QFile::rename(folder() + QStringLiteral("/recovery-2-0000000b.dat"),
                          folder() + QStringLiteral("/recovery-2-0000000b.dat.Ab12Cd")));
    m_w->offerRecovery();
    // No answer was queued: files with nothing to restore are cleared away without a question.
    QVERIFY(m_dialogs->calls.empty());
    QVERIFY(recoveryEntries(folder()).isEmpty());
}

void TestRecovery::liveInstanceNotTaken()
{
    m_w->offerRecovery();
    controls(*m_w).txtXML->setText(QStringLiteral("<mine/>"));
    m_w->recovery().snapshotNow();
    m_w->recovery().waitForWrites();

    // A second instance at its start leaves the running one's file alone, and both keep their
    // own files side by side.
    std::unique_ptr<frmMain> other = newWindow();
    other->offerRecovery();
    QVERIFY(m_dialogs->calls.empty());
    controls(*other).txtXML->setText(QStringLiteral("<theirs/>"));
    other->recovery().snapshotNow();
    other->recovery().waitForWrites();
    // Both windows belong to one process, so the process id alone could not keep their names
    // apart.
    QVERIFY(other->recovery().filePath() != m_w->recovery().filePath());
    QCOMPARE(Recovery::readSnapshot(m_w->recovery().filePath())->xmlText,
             QStringLiteral("<mine/>"));
    QCOMPARE(Recovery::readSnapshot(other->recovery().filePath())->xmlText,
             QStringLiteral("<theirs/>"));
    other->mblnXMLChanged = false;
    m_w->mblnXMLChanged = false;
}

void TestRecovery::killedInstanceOffersTextsBack()
{
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\"?>\r\n<文書>\r\n\t①㈱髙 \U0001F600\r\n</文書>\r\n");
    const QString xsl = QString::fromLatin1(kIdentity) + QStringLiteral("\r\n\r\n");
    const QString xmlPath = QStringLiteral("/home/誰か/a.xml");
    const QString xslPath = QStringLiteral("/home/誰か/b.xsl");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child has to use the same recovery folder as this test, which looks for the child's
    // files there.
    env.insert(QStringLiteral("HOME"), m_data->path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("RECOVERY_XML"), QString::fromLatin1(toHex(xml)));
    env.insert(QStringLiteral("RECOVERY_XSL"), QString::fromLatin1(toHex(xsl)));
    env.insert(QStringLiteral("RECOVERY_XML_PATH"), QString::fromLatin1(toHex(xmlPath)));
    env.insert(QStringLiteral("RECOVERY_XSL_PATH"), QString::fromLatin1(toHex(xslPath)));

    QProcess holder;
    env.insert(QStringLiteral("RECOVERY_CHILD"), QStringLiteral("hold"));
    holder.setProcessEnvironment(env);
    // The child's standard output carries the answers read below. Its error output goes straight
    // to the test's own, so messages don't mix with them.
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QStringLiteral(RECOVERY_CHILD), {});
    QVERIFY(holder.waitForStarted());
    QByteArray out;
    // Output can arrive in pieces, with "ready" split between two reads, so it is collected and
    // searched as a whole. If 30 seconds pass without news, the test fails and shows what came so
    // far.
    while (!out.contains("ready\n")) {
        QVERIFY2(holder.waitForReadyRead(30000), out.constData());
        out += holder.readAllStandardOutput();
    }

    // While it runs, its file is not offered.
    m_w->offerRecovery();
    QVERIFY(m_dialogs->calls.empty());
    // Takes this window's own files away, so that the two counted after the kill are the child's.
    m_w.reset();

    holder.kill();  // SIGKILL: no destructor, no close
    QVERIFY(holder.waitForFinished());
    // The snapshot and its lock. The lock now names a dead process, which is the state
    // leaveStaleFile() imitates.
    QCOMPARE(recoveryEntries(folder()).size(), 2);

    // The next start, the real start-up sequence, with the question answered OK.
    QProcess next;
    env.insert(QStringLiteral("RECOVERY_CHILD"), QStringLiteral("restore"));
    next.setProcessEnvironment(env);
    next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    next.start(QStringLiteral(RECOVERY_CHILD), {});
    QVERIFY(next.waitForStarted());
    QVERIFY(next.waitForFinished(60000));
    QCOMPARE(next.exitStatus(), QProcess::NormalExit);
    QCOMPARE(next.exitCode(), 0);
    // One key can occur several times, and its values keep their order, as for the two questions
    // under "asked".
    QMap<QByteArray, QList<QByteArray>> said;
    for (const QByteArray& line : next.readAllStandardOutput().split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        // Splits at the first ": " only, so a value may contain one itself. Empty lines and lines
        // without a key are skipped.
        if (colon > 0)
            said[line.left(colon)] << line.mid(colon + 2);
    }
    // Restoring and then closing each ask once. This check also protects the two indexed reads
    // below.
    QCOMPARE(said.value("asked").size(), 2);
    QCOMPARE(QString::fromUtf8(said["asked"][0]), Recovery::questionText());
    QCOMPARE(QString::fromUtf8(said["asked"][1]),
             QStringLiteral("テキストが変更されています。終了してよろしいですか？"));
    // value() gives an empty result for a missing key, so a line the child left out fails here as
    // a plain mismatch.
    QCOMPARE(fromHex(said.value("xml").value(0)), xml);
    QCOMPARE(fromHex(said.value("xsl").value(0)), xsl);
    QCOMPARE(fromHex(said.value("xmlPath").value(0)), xmlPath);
    QCOMPARE(fromHex(said.value("xslPath").value(0)), xslPath);
    QCOMPARE(said.value("changed").value(0), QByteArray("11"));
    QCOMPARE(said.value("own file").value(0), QByteArray("1"));
    // Closed the normal way: nothing is left for a start after it.
    QVERIFY(recoveryEntries(folder()).isEmpty());
}

TOLVANE_GUI_TEST_MAIN(TestRecovery)

#include "test_recovery.moc"
