// 自動実行: the stylesheet applied by itself once the panes have been quiet for a moment.
#include "MainWindowTest.h"
#include "StylesheetSamples.h"
#include "frmMainTestAccess.h"

#include "core/ui/Settings.h"
#include "gui/main/LiveRun.h"
#include "gui/main/MessagePanel.h"
#include "gui/panes/TextPane.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>

using namespace testsupport;

namespace {

// The document's text, marked.
const QString kEcho = stylesheet(
    QStringLiteral("<xsl:template match=\"/\">[<xsl:value-of select=\".\"/>]</xsl:template>"));

// It ends only when stopped.
const QString kEndless = exponential(200);

}  // namespace

class TestLiveRun : public MainWindowTest {
    Q_OBJECT

private slots:
    // The stored settings go first, since the window reads them when it opens. The window must be
    // active because the tests type into its panes and compare the focus.
    void init()
    {
        appSettings().remove(QStringLiteral("live"));
        openMainWindow();
        m_w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    }
    void cleanup()
    {
        // `m_w` can be null when a test stopped between closing one window and opening the next.
        if (m_w)
            m_w->liveRun().setEnabled(false);
        closeMainWindow();
        // Removed once more after the window is gone, so that nothing stored while switching off
        // or closing reaches the next test.
        appSettings().remove(QStringLiteral("live"));
    }

    void offByDefaultAndRemembered();
    void quietMomentRunsOnce();
    void sizeLimit_data();
    void sizeLimit();
    void failureShowsNoBoxAndKeepsTheResult_data();
    void failureShowsNoBoxAndKeepsTheResult();
    void editDuringRunCancelsIt();
    void resultFollowsWithoutTakingTheFocus();

private:
    LiveRun& live() { return m_w->liveRun(); }
    void setTexts(const QString& xml, const QString& xsl)
    {
        controls(*m_w).txtXML->setText(xml);
        controls(*m_w).txtXSL->setText(xsl);
    }
    // Enables the live run on the texts and waits for its result.
    void runOnce(const QString& xml, const QString& xsl)
    {
        QSignalSpy finished(&live(), &LiveRun::finished);
        setTexts(xml, xsl);
        live().setEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    }
    QString resultText()
    {
        frmDebug* r = m_w->existingResultWindow();
        return r ? r->resultText() : QString();
    }
};

void TestLiveRun::offByDefaultAndRemembered()
{
    QVERIFY(!live().isEnabled());
    QVERIFY(live().mnuLiveRun->isCheckable());
    QCOMPARE(live().mnuLiveRun->text(), QStringLiteral("自動実行"));
    QVERIFY(controls(*m_w).mnuTran->actions().contains(live().mnuLiveRun));
    QCOMPARE(LiveRun::limitBytes(), qint64(1) << 20);

    QSignalSpy started(&live(), &LiveRun::started);
    setTexts(QStringLiteral("<a>x</a>"), kEcho);
    // Switched off, an edit waits for no quiet moment: nothing is left to start a run.
    QVERIFY(!live().quietTimer()->isActive());
    QCOMPARE(started.size(), 0);
    QVERIFY(!m_w->existingResultWindow());

    // The menu item remembers its state for the next window.
    live().mnuLiveRun->trigger();
    QVERIFY(live().isEnabled());
    QCOMPARE(appSettings().value(QStringLiteral("live/enabled")).toBool(), true);
    appSettings().setValue(QStringLiteral("live/limitBytes"), 4096);
    QCOMPARE(LiveRun::limitBytes(), qint64(4096));
    live().setEnabled(false);
    closeMainWindow();
    appSettings().setValue(QStringLiteral("live/enabled"), true);
    openMainWindow(true);
    QVERIFY(live().isEnabled());
}

void TestLiveRun::quietMomentRunsOnce()
{
    setTexts(QStringLiteral("<a>x</a>"), kEcho);
    live().setEnabled(true);
    QSignalSpy started(&live(), &LiveRun::started);
    controls(*m_w).txtXML->setFocus();
    controls(*m_w).txtXML->setSelStart(4);
    // A keystroke every 100 ms keeps putting the run off.
    for (int i = 0; i < 10; ++i) {
        testsupport::typeText(controls(*m_w).txtXML, QStringLiteral("y"));
        QVERIFY(live().quietTimer()->isActive());
        QVERIFY(live().quietTimer()->remainingTime() > LiveRun::kQuietMs - 100);
        QTRY_VERIFY(live().quietTimer()->remainingTime() <= LiveRun::kQuietMs - 100);
    }
    QCOMPARE(started.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 5000);
    QTRY_VERIFY(!live().isRunning());
    // Nothing waits for another quiet moment: the run was the only one.
    QVERIFY(!live().quietTimer()->isActive());
    QCOMPARE(started.size(), 1);
    QCOMPARE(resultText(), QStringLiteral("[xyyyyyyyyyy]"));
}

void TestLiveRun::sizeLimit_data()
{
    // Both panes' bytes together against the limit; the XML pane's holds a Japanese text.
    QTest::addColumn<int>("spare");
    QTest::addColumn<bool>("runs");
    // The limit itself is already too much: a total of 999 bytes runs, 1,000 does not. The last
    // row comes to 4,000.
    QTest::newRow("one byte under") << 1 << true;
    QTest::newRow("at the limit") << 0 << false;
    QTest::newRow("far over") << -3000 << false;
}

void TestLiveRun::sizeLimit()
{
    QFETCH(bool, runs);
    QFETCH(int, spare);
    constexpr int kLimit = 1000;
    appSettings().setValue(QStringLiteral("live/limitBytes"), kLimit);
    // Three bytes a character in UTF-8.
    const qsizetype fill = kLimit - spare - kEcho.toUtf8().size() - 7;
    const QString xml = QStringLiteral("<a>%1%2</a>")
                            .arg(QString(fill / 3, u'字'), QString(fill % 3, u'x'));
    QCOMPARE(xml.toUtf8().size() + kEcho.toUtf8().size(), kLimit - spare);
    QSignalSpy started(&live(), &LiveRun::started);
    setTexts(xml, kEcho);
    live().setEnabled(true);
    // The quiet moment has come once its timer is done: the run started then or never.
    QVERIFY(live().quietTimer()->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!live().quietTimer()->isActive(), 5000);
    QCOMPARE(started.size(), runs ? 1 : 0);
}

void TestLiveRun::failureShowsNoBoxAndKeepsTheResult_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("xsl");
    QTest::newRow("xml does not parse") << QStringLiteral("<a>") << kEcho;
    QTest::newRow("stylesheet does not parse") << QStringLiteral("<a/>") << QStringLiteral("<xsl:");
    QTest::newRow("not a stylesheet") << QStringLiteral("<a/>") << QStringLiteral("<b/>");
    QTest::newRow("terminating message")
        << QStringLiteral("<a/>")
        << stylesheet(QStringLiteral("<xsl:template match=\"/\">"
                                     "<xsl:message terminate=\"yes\">stop</xsl:message>"
                                     "</xsl:template>"));
}

void TestLiveRun::failureShowsNoBoxAndKeepsTheResult()
{
    QFETCH(QString, xml);
    QFETCH(QString, xsl);
    runOnce(QStringLiteral("<a>good</a>"), kEcho);
    QCOMPARE(resultText(), QStringLiteral("[good]"));
    frmDebug* result = m_w->existingResultWindow();

    QSignalSpy finished(&live(), &LiveRun::finished);
    setTexts(xml, xsl);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    const auto outcome = finished.at(0).at(0).value<transform::RunResult>();
    QVERIFY(outcome.kind != transform::RunResult::Kind::Output);
    QVERIFY(!transform::failureText(outcome).isEmpty());
    // ScriptedDialogs holds no answer: any box fails the test at cleanup.
    QCOMPARE(m_w->existingResultWindow(), result);
    QCOMPARE(resultText(), QStringLiteral("[good]"));
    // The messages panel tells it instead, the caret staying put.
    QCOMPARE(controls(*m_w).txtXML->selStart(), 0);
    QCOMPARE(controls(*m_w).txtXSL->selStart(), 0);
    const MessageModel* panel = controls(*m_w).dockMessages->model();
    bool error = false;
    for (int i = 0; i < panel->rowCount(); ++i)
        error = error || panel->message(i)->kind == MessageRow::Kind::Error;
    QVERIFY(error);

    // A good run afterwards clears them.
    setTexts(QStringLiteral("<a>again</a>"), kEcho);
    QTRY_COMPARE_WITH_TIMEOUT(resultText(), QStringLiteral("[again]"), 10000);
    QCOMPARE(panel->rowCount(), 0);
}

void TestLiveRun::editDuringRunCancelsIt()
{
    QSignalSpy started(&live(), &LiveRun::started);
    QSignalSpy finished(&live(), &LiveRun::finished);
    setTexts(QStringLiteral("<a>x</a>"), kEndless);
    live().setEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 5000);
    QVERIFY(live().isRunning());

    // Typing goes on during the run, and the edit ends it.
    controls(*m_w).txtXML->setFocus();
    controls(*m_w).txtXML->setSelStart(4);
    testsupport::typeText(controls(*m_w).txtXML, QStringLiteral("z"));
    QCOMPARE(controls(*m_w).txtXML->text(), QStringLiteral("<a>xz</a>"));
    QVERIFY(!live().isRunning());
    QVERIFY(live().quietTimer()->isActive());

    // The engine really stopped: the next run gets the worker and comes to an end.
    controls(*m_w).txtXSL->setText(kEcho);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(started.size(), 2);
    QCOMPARE(finished.at(0).at(0).value<transform::RunResult>().kind,
             transform::RunResult::Kind::Output);
    QCOMPARE(resultText(), QStringLiteral("[xz]"));
}

void TestLiveRun::resultFollowsWithoutTakingTheFocus()
{
    setTexts(QStringLiteral("<a>x</a>"), kEcho);
    live().setEnabled(true);
    QSignalSpy finished(&live(), &LiveRun::finished);
    for (TextPane* pane : {controls(*m_w).txtXSL, controls(*m_w).txtXML}) {
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_End);
        testsupport::typeText(pane, QStringLiteral(" "));
        const qsizetype before = finished.size();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), before + 1, 10000);
        QVERIFY(m_w->existingResultWindow());
        QVERIFY(m_w->existingResultWindow()->isVisible());
        QCOMPARE(QApplication::activeWindow(), m_w.get());
        QCOMPARE(QApplication::focusWidget(), pane);
    }
}

TOLVANE_GUI_TEST_MAIN(TestLiveRun)
#include "test_liverun.moc"
