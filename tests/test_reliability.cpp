// The last ways to lose typed text: a termination signal, a file-size limit, the session's end,
// and a close whose question was answered too quickly.
#include "MainWindowTest.h"
#include "core/recovery/DiscardedTexts.h"
#include "core/recovery/Recovery.h"
#include "frmMainTestAccess.h"
#include "gui/dialogs/QtDialogService.h"
#include "gui/panes/TextPane.h"

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace {

// Serves as typed text and, in cancelEndsTheRun, as a stylesheet that really runs.
// fileSizeLimitFailsTheSaveOnly looks for its end tag to insert more before it.
const char* const kIdentity =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\r\n"
    "<xsl:template match=\"/\"><xsl:copy-of select=\".\"/></xsl:template>\r\n"
    "</xsl:stylesheet>";
// Not ASCII, so it has to be read with fromUtf8, unlike kIdentity.
const char* const kCloseQuestion = "テキストが変更されています。終了してよろしいですか？";

// UTF-16 code units as hex, four digits each, returned as a QString for the environment. Line
// breaks and Japanese text need no escaping this way.
QString hexOf(const QString& s)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2).toHex());
}

QString fromHex(const QByteArray& hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

QStringList entries(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
}

// "key: value" lines a child printed.
QMap<QByteArray, QList<QByteArray>> linesOf(const QByteArray& out)
{
    // "xml: 6100" is stored as the value "6100" under "xml". A line without ": " becomes a key
    // with an empty value, so bare markers such as "recovered" can be looked up with contains().
    QMap<QByteArray, QList<QByteArray>> said;
    for (const QByteArray& line : out.split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0)
            said[line.left(colon)] << line.mid(colon + 2);
        else if (!line.isEmpty())
            said[line] << QByteArray();
    }
    return said;
}

}  // namespace

// Checks that typed text survives the ways a run can end. Some tests drive the window directly
// with scripted dialogs; others start the real program as a child, steer it through RECOVERY_*
// variables and read the lines it prints. Both use the recovery folder below a temporary HOME,
// where the tests count recovery-* and discarded-* files. A discarded text is followed through two
// windows in turn: the first closes with OK, the second reopens it from the menu.
class TestReliability : public MainWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signalKeepsTypedTexts_data();
    void signalKeepsTypedTexts();
    void fileSizeLimitFailsTheSaveOnly();
    void sessionEnd_data();
    void sessionEnd();
    void discardedCloseCanBeReopened();
    void reopeningKeepsThePanes();
    void nothingDiscarded();
    void discardedAreFewAndRecent();
    void realListChoice_data();
    void realListChoice();
    void cancelEndsTheRun_data();
    void cancelEndsTheRun();

private:
    // Test mode puts the data folder below HOME, here and in the child.
    QString folder() const
    {
        return m_home->path() + QStringLiteral("/.qttest/share/Tolvane/recovery");
    }
    // The real program as a child, with this test's scratch folders for home and data.
    QProcessEnvironment childEnvironment(const QString& mode) const;
    void startChild(QProcess& p, const QProcessEnvironment& env);
    void closeWithOk();

    std::unique_ptr<QTemporaryDir> m_home;
};

void TestReliability::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    // Nothing a test writes reaches the user's own folders.
    qputenv("HOME", m_home->path().toUtf8());
    // Comes before the window opens: if the folder were not the temporary one, the failure here
    // would keep the test from running and writing elsewhere.
    QCOMPARE(Recovery::defaultFolder(), folder());
    openMainWindow();
    m_w->offerRecovery();
}

void TestReliability::cleanup()
{
    // The window goes first, while the folder its files lie in still exists.
    closeMainWindow();
    m_home.reset();
}

QProcessEnvironment TestReliability::childEnvironment(const QString& mode) const
{
    // Starts from the inherited environment and overrides what must differ. An XDG_* variable set
    // by the user would otherwise take precedence over HOME and lead to the real folders.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home->path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("RECOVERY_CHILD"), mode);
    return env;
}

void TestReliability::startChild(QProcess& p, const QProcessEnvironment& env)
{
    // These settings apply only to a start that follows them. A caller with a setting of its own,
    // such as a child process modifier, has to make it before calling this.
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(RECOVERY_CHILD), {});
    QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
}

void TestReliability::closeWithOk()
{
    // For a window with unsaved text only: the answer is queued for the question that closing then
    // asks.
    m_dialogs->answerOkCancel(true);
    QVERIFY(m_w->close());
}

void TestReliability::signalKeepsTypedTexts_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

// Text typed a moment before the signal, long before the next snapshot was due, comes back at
// the next start.
void TestReliability::signalKeepsTypedTexts()
{
    QFETCH(int, signal);
    const QString xml = QStringLiteral("<文書>\r\n\t①㈱髙\r\n</文書>");
    const QString xsl = QString::fromLatin1(kIdentity);
    const QString xmlPath = QStringLiteral("/home/誰か/a.xml");
    QProcessEnvironment env = childEnvironment(QStringLiteral("typed"));
    env.insert(QStringLiteral("RECOVERY_XML"), hexOf(xml));
    env.insert(QStringLiteral("RECOVERY_XSL"), hexOf(xsl));
    env.insert(QStringLiteral("RECOVERY_XML_PATH"), hexOf(xmlPath));

    QProcess typed;
    startChild(typed, env);
    QByteArray out;
    while (!out.contains("ready\n")) {
        QVERIFY2(typed.waitForReadyRead(30000), out.constData());
        out += typed.readAllStandardOutput();
    }
    // Proves that the text exists only in the child's memory when the signal is sent, so the file
    // found later was written because of the signal.
    QVERIFY(entries(folder(), QStringLiteral("recovery-*.dat")).isEmpty());
    // A return value of 0 means the signal was sent. The local variable hides the library function
    // of the same name.
    QCOMPARE(::kill(pid_t(typed.processId()), signal), 0);
    QVERIFY(typed.waitForFinished(30000));
    // It ended by itself, asking nothing.
    QCOMPARE(typed.exitStatus(), QProcess::NormalExit);
    // NormalExit above says that the process ended itself and was not killed by the signal. The
    // code follows the shell's convention: SIGTERM is 15, which gives 143.
    QCOMPARE(typed.exitCode(), 128 + signal);
    // One entry, not two: the snapshot stays but its lock is released, unlike after a SIGKILL.
    QCOMPARE(entries(folder(), QStringLiteral("recovery-*")).size(), 1);

    QProcess next;
    // This environment is built anew without the RECOVERY_XML and RECOVERY_XSL set above, so the
    // texts can only come back from the file.
    startChild(next, childEnvironment(QStringLiteral("restore")));
    QVERIFY(next.waitForFinished(60000));
    QCOMPARE(next.exitCode(), 0);
    const auto said = linesOf(next.readAllStandardOutput());
    QCOMPARE(QString::fromUtf8(said.value("asked").value(0)), Recovery::questionText());
    QCOMPARE(fromHex(said.value("xml").value(0)), xml);
    QCOMPARE(fromHex(said.value("xsl").value(0)), xsl);
    QCOMPARE(fromHex(said.value("xmlPath").value(0)), xmlPath);
    QCOMPARE(said.value("changed").value(0), QByteArray("11"));
}

// Under a limit smaller than the text neither Ctrl+S nor the recovery writer ends the process:
// the save says why it failed, the writer says nothing and succeeds once it can.
void TestReliability::fileSizeLimitFailsTheSaveOnly()
{
    // 8192 bytes. As hex each character takes four digits, so the text grows to about 33,500;
    // Linux takes at most 128 KiB in a single environment string.
    constexpr rlim_t kLimit = 8 * 1024;  // the text goes to the child in its environment
    const QString target = m_home->path() + QStringLiteral("/former.xsl");
    QFile former(target);
    QVERIFY(former.open(QIODevice::WriteOnly));
    // Six bytes that the failed save has to leave as they are; the last line of the test reads
    // them again.
    former.write("former");
    former.close();
    QString xsl = QString::fromLatin1(kIdentity);
    // Goes in before the end tag, so the stylesheet stays well-formed. The 8192 letters plus the
    // rest exceed the limit in any encoding.
    xsl.insert(xsl.indexOf(QLatin1String("</xsl:stylesheet>")),
               QStringLiteral("<!-- %1 -->\r\n").arg(QString(int(kLimit), QLatin1Char('x'))));
    QProcessEnvironment env = childEnvironment(QStringLiteral("fsize"));
    env.insert(QStringLiteral("RECOVERY_XSL"), hexOf(xsl));
    env.insert(QStringLiteral("RECOVERY_XSL_PATH"), hexOf(target));

    QProcess child;
    // Runs in the child between fork and exec, so the limit binds the child and not this test.
    // Only async-signal-safe calls are allowed here.
    child.setChildProcessModifier([] {
        // The soft limit only: the child lifts it again.
        rlimit limit {};
        // Reads both limits first, so that the hard one is written back unchanged. A process may
        // raise its soft limit again up to the hard one without privileges.
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = kLimit;
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    startChild(child, env);
    QVERIFY(child.waitForFinished(60000));
    // By default, writing past the limit raises SIGXFSZ, which ends the process. A normal exit
    // shows that it didn't.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const auto said = linesOf(child.readAllStandardOutput());
    QVERIFY(said.contains("recovery write failed"));
    // One box, the save's own. The recovery writer's failure appears only in the output.
    QCOMPARE(said.value("asked").size(), 1);
    // This mode prints the question as hex: the message contains a line break, which would split
    // it in an output read line by line.
    QCOMPARE(fromHex(said.value("asked").value(0)),
             QStringLiteral("保存に失敗しました。XSLを確認してください。\n")
                 + qt_error_string(EFBIG));
    QVERIFY(said.contains("recovered"));
    QVERIFY(former.open(QIODevice::ReadOnly));
    QCOMPARE(former.readAll(), QByteArray("former"));
}

void TestReliability::sessionEnd_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("mayAsk");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("proceeds");
    QTest::newRow("nothing unsaved") << false << true << false << true;
    // The answer column stays false where nothing is asked, and the test then expects a kept
    // snapshot.
    QTest::newRow("no interaction: the snapshot answers") << true << false << false << true;
    QTest::newRow("asked, Cancel") << true << true << false << false;
    QTest::newRow("asked, OK") << true << true << true << true;
}

// The session manager's request, which CI has no session manager to send: the handler itself.
void TestReliability::sessionEnd()
{
    QFETCH(bool, changed);
    QFETCH(bool, mayAsk);
    QFETCH(bool, answer);
    QFETCH(bool, proceeds);
    // No timer can write within the test, so a snapshot found afterwards comes from
    // commitSessionData() itself.
    m_w->recovery().setDelays(3'600'000, 3'600'000);
    if (changed)
        controls(*m_w).txtXSL->setText(QStringLiteral("<終わり/>"));
    if (changed && mayAsk)
        m_dialogs->answerOkCancel(answer);
    QCOMPARE(m_w->commitSessionData(mayAsk), proceeds);
    const QStringList own = entries(folder(), QStringLiteral("recovery-*.dat"));
    const QStringList discarded = entries(folder(), QStringLiteral("discarded-*.dat"));
    // Without changes there is no file. With changes, Cancel or no question leaves one recovery
    // file, while OK leaves none and one discarded file instead.
    QCOMPARE(own.size(), changed && !answer ? 1 : 0);
    QCOMPARE(discarded.size(), answer ? 1 : 0);
    if (!own.isEmpty())
        QCOMPARE(Recovery::readSnapshot(folder() + QLatin1Char('/') + own[0])->xslText,
                 QStringLiteral("<終わり/>"));
    // Cancel stops the session's end, so the window carries on and its recovery has to stay
    // active.
    if (!proceeds) {
        QVERIFY(m_w->recovery().isActive());
        return;
    }
    // The window goes when the session does, asking nothing more; what the snapshot holds
    // stays for the next start.
    QVERIFY(m_w->close());
    // Compares names, not just the count: closing neither removes the snapshot nor replaces it
    // with another.
    QCOMPARE(entries(folder(), QStringLiteral("recovery-*.dat")), own);
    QVERIFY(entries(folder(), QStringLiteral("recovery-*.lock")).isEmpty());
}

void TestReliability::discardedCloseCanBeReopened()
{
    controls(*m_w).txtXML->setText(QStringLiteral("<最初の行>\r\n<b/>"));
    // Starts with an empty line and indents the next, so the list has to skip the one and trim the
    // other to show "<xsl:stylesheet/>".
    controls(*m_w).txtXSL->setText(QStringLiteral("\r\n  <xsl:stylesheet/>  \r\nrest"));
    m_w->mstrXMLPath = QStringLiteral("/p/a.xml");
    m_w->mstrXSLPath = QStringLiteral("/p/b.xsl");
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    closeWithOk();
    QCOMPARE(m_dialogs->calls.back().text, QString::fromUtf8(kCloseQuestion));
    QCOMPARE(entries(folder(), QStringLiteral("discarded-*.dat")).size(), 1);
    // Removes the first window completely; the second can know the texts only from the folder.
    closeMainWindow();

    openMainWindow();
    // The index of the entry to choose, queued before the menu command opens the list.
    m_dialogs->answerChoice(0);
    controls(*m_w).mnuOpenDiscarded->trigger();
    const ScriptedDialogs::Call& list = m_dialogs->calls.back();
    QCOMPARE(list.kind, QStringLiteral("listChoice"));
    QCOMPARE(list.items.size(), 1);
    const QString item = list.items[0];
    // The first line that holds anything, of each pane.
    QVERIFY2(item.contains(QStringLiteral("XML: <最初の行>"))
                 && item.contains(QStringLiteral("XSL: <xsl:stylesheet/>"))
                 && !item.contains(QStringLiteral("<b/>"))
                 && !item.contains(QStringLiteral("rest")),
             qPrintable(item));
    QVERIFY2(item.startsWith(
                 QDateTime::fromMSecsSinceEpoch(before).toString(QStringLiteral("yyyy/MM/dd"))),
             qPrintable(item));
    QCOMPARE(controls(*m_w).txtXML->text(), QStringLiteral("<最初の行>\r\n<b/>"));
    QCOMPARE(controls(*m_w).txtXSL->text(), QStringLiteral("\r\n  <xsl:stylesheet/>  \r\nrest"));
    QCOMPARE(m_w->mstrXMLPath, QStringLiteral("/p/a.xml"));
    QCOMPARE(m_w->mstrXSLPath, QStringLiteral("/p/b.xsl"));
    QVERIFY(m_w->mblnXMLChanged && m_w->mblnXSLChanged);
    // Back in the panes, it is no longer among the discarded.
    QVERIFY(entries(folder(), QStringLiteral("discarded-*.dat")).isEmpty());
}

// Restoring replaces unsaved texts without a question: they are kept the same way first. A
// Cancel in the list changes nothing.
void TestReliability::reopeningKeepsThePanes()
{
    controls(*m_w).txtXML->setText(QStringLiteral("<one/>"));
    closeWithOk();
    closeMainWindow();
    openMainWindow();
    controls(*m_w).txtXML->setText(QStringLiteral("<two/>"));
    m_w->mstrXMLPath = QStringLiteral("/p/two.xml");

    // -1 stands for Cancel.
    m_dialogs->answerChoice(-1);
    controls(*m_w).mnuOpenDiscarded->trigger();
    QCOMPARE(controls(*m_w).txtXML->text(), QStringLiteral("<two/>"));

    m_dialogs->answerChoice(0);
    controls(*m_w).mnuOpenDiscarded->trigger();
    // The panes have changed places with the store: "<one/>" is back, and "<two/>" was kept before
    // it was replaced.
    QCOMPARE(controls(*m_w).txtXML->text(), QStringLiteral("<one/>"));
    // The path belongs to the restored text. "<one/>" had none, so "/p/two.xml" must not stay
    // beside it, or a save could hit the wrong file.
    QVERIFY(m_w->mstrXMLPath.isEmpty());
    // The cancelled list and the answered one. The first window's closing question is not in this
    // record any more.
    QCOMPARE(m_dialogs->calls.size(), std::size_t(2));  // no other box

    m_dialogs->answerChoice(0);
    controls(*m_w).mnuOpenDiscarded->trigger();
    // Only "<two/>" is listed, because "<one/>" left the store when it was restored.
    QCOMPARE(m_dialogs->calls.back().items.size(), 1);
    QCOMPARE(controls(*m_w).txtXML->text(), QStringLiteral("<two/>"));
    QCOMPARE(m_w->mstrXMLPath, QStringLiteral("/p/two.xml"));
}

void TestReliability::nothingDiscarded()
{
    // Closing without changes keeps nothing.
    QVERIFY(m_w->close());
    closeMainWindow();
    openMainWindow();
    // Announces a message box in place of the list: with nothing to choose from, no list is shown.
    m_dialogs->expectInformation();
    controls(*m_w).mnuOpenDiscarded->trigger();
    QCOMPARE(m_dialogs->calls.back().text, QStringLiteral("破棄した内容はありません。"));
    QCOMPARE(m_dialogs->calls.back().title, QStringLiteral("Tolvane"));
}

// At most ten, none older than a week, newest first; what is not a snapshot goes too.
void TestReliability::discardedAreFewAndRecent()
{
    using recovery::DiscardedTexts;
    // Works on the store without a window and passes the time in, so ages of days need no waiting.
    DiscardedTexts store(folder());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 hour = 3600 * 1000;
    // One hour past the age limit. keep() still reports success; the entry is missing from the
    // later list.
    QVERIFY(store.keep({now - DiscardedTexts::kMaxAgeMs - hour, {}, {}, QStringLiteral("old"), {}},
                       now));
    // n0 is the newest and n11 is eleven hours old. All twelve are well within the week, so n10
    // and n11 can only fall to the limit of ten.
    for (int i = 0; i < 12; ++i)
        QVERIFY(store.keep({now - i * hour, {}, {}, QStringLiteral("n%1").arg(i), {}}, now));
    // The name fits the pattern for discarded texts, but the content doesn't.
    QFile damaged(folder() + QStringLiteral("/discarded-0000000000001-00000000.dat"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a snapshot");
    damaged.close();

    const auto listed = store.list(now);
    QStringList firstLines;
    for (const auto& e : listed)
        firstLines << e.start.xmlText;
    QCOMPARE(firstLines,
             (QStringList {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"}));
    // Counts the files themselves: what the list leaves out has been deleted, the damaged file
    // included.
    QCOMPARE(entries(folder(), QStringLiteral("discarded-*")).size(), DiscardedTexts::kMaxKept);
}

void TestReliability::realListChoice_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("chosen");
    QTest::newRow("the first is selected") << QList<int> {Qt::Key_Return} << 0;
    QTest::newRow("down to the second") << QList<int> {Qt::Key_Down, Qt::Key_Return} << 1;
    // The second entry is selected when Escape comes, and the result must still be -1.
    QTest::newRow("Escape") << QList<int> {Qt::Key_Down, Qt::Key_Escape} << -1;
}

void TestReliability::realListChoice()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, chosen);
    // The real dialogs instead of the scripted ones, operated by key presses.
    QtDialogService real;
    QString title;
    // listChoice() blocks until the box is closed, so the keys are scheduled beforehand and run
    // inside the box's own event loop. The captured locals stay valid because this function is
    // still waiting there.
    QTimer::singleShot(0, [&] {
        QDialog* dlg = nullptr;
        QTRY_VERIFY((dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr);
        // Key presses are sent only once the box is the active window.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(dlg));
        // Taken while the box exists; it is compared after the call has returned.
        title = dlg->windowTitle();
        auto* list = dlg->findChild<QListWidget*>();
        QVERIFY(list);
        for (int key : keys)
            QTest::keyClick(list, Qt::Key(key));
    });
    QCOMPARE(real.listChoice(m_w.get(), QStringLiteral("選んでください"),
                             {QStringLiteral("一"), QStringLiteral("二")}),
             chosen);
    QCOMPARE(title, QStringLiteral("Tolvane"));
}

void TestReliability::cancelEndsTheRun_data()
{
    QTest::addColumn<int>("afterMs");  // how long the box showed before 中止
    // From a cancel at once to one after 1.5 seconds, so that it meets the run at different
    // stages.
    for (int ms : {0, 150, 700, 1500})
        QTest::newRow(qPrintable(QStringLiteral("after %1 ms").arg(ms))) << ms;
}

// A string that keeps doubling: 中止 ends the run wherever the engine is, and the next run
// works.
void TestReliability::cancelEndsTheRun()
{
    QFETCH(int, afterMs);
    // The folder comes from the environment. If the file isn't found there, the open check below
    // ends the test.
    QFile doubling(qEnvironmentVariable("TOLVANE_HOSTILE_DIR")
                   + QStringLiteral("/string-doubling.xsl"));
    QVERIFY(doubling.open(QIODevice::ReadOnly));
    controls(*m_w).txtXML->setText(QStringLiteral("<a/>"));
    controls(*m_w).txtXSL->setText(QString::fromUtf8(doubling.readAll()));
    // Both are set up before the trigger, which returns only when the run is over and its message
    // has been shown.
    m_dialogs->cancelProgressAfter(afterMs);
    m_dialogs->expectInformation();
    controls(*m_w).mnuTranslate->trigger();
    QCOMPARE(m_dialogs->progress.size(), std::size_t(1));
    // The box was ended by the cancel, not by the run reaching its end.
    QVERIFY(!m_dialogs->progress[0].finished);
    QCOMPARE(m_dialogs->calls.back().text, QStringLiteral("変換を中止しました。"));

    // The same window then runs a harmless stylesheet with no cancel set up, which shows that the
    // stopped run left nothing blocked.
    controls(*m_w).txtXSL->setText(QString::fromLatin1(kIdentity));
    controls(*m_w).mnuTranslate->trigger();
    QVERIFY(m_w->existingResultWindow());
    // Looks for the element only, since the output may also carry an XML declaration.
    QVERIFY(m_w->existingResultWindow()->txtResult->text().contains(QLatin1String("<a/>")));
}

TOLVANE_GUI_TEST_MAIN(TestReliability)

#include "test_reliability.moc"
