// Ctrl+G on its worker thread: the window keeps painting, 中止 stops the engine wherever it is,
// and a run that exhausts the memory budget fails instead of taking the machine down.
#include "MainWindowTest.h"
#include "ScriptedDialogs.h"
#include "StylesheetSamples.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/XmlDocument.h"
#include "frmMainTestAccess.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace testsupport;

namespace {

// <r> with n empty <a/> children.
QString manyElements(int n)
{
    QString s = QStringLiteral("<r>");
    // Room for the whole text at once: each <a/> has 4 characters and the root's two tags have 7.
    // For n = 3 that is 19 of the 20 reserved.
    s.reserve(n * 4 + 8);
    for (int i = 0; i < n; ++i)
        s += QLatin1String("<a/>");
    return s + QLatin1String("</r>");
}

// The same sample with 21 takes about a second in longRunStillDeliversItsResult(). With 200 a run
// does not end in any useful time, so the tests that use it have to cancel it.
const QString kExponential = exponential(200);

// Endless recursion that takes long for each level: the depth limit comes only after
// minutes.
const QString kSlowEndlessRecursion = stylesheet(
    QStringLiteral("<xsl:template match=\"/\"><xsl:call-template name=\"f\"/></xsl:template>"
                   "<xsl:template name=\"f\"><xsl:for-each select=\"//a\">"
                   "<xsl:if test=\"position() = last()\"><xsl:call-template name=\"f\"/></xsl:if>"
                   "</xsl:for-each></xsl:template>"));

// One expression that runs for a long time (cubic in the number of elements).
const QString kLongXPath = stylesheet(QStringLiteral(
    "<xsl:template match=\"/\">"
    "<xsl:value-of select=\"count(//*/following::*/preceding::*)\"/></xsl:template>"));

// The string doubles on every call.
const QString kDoubling = stylesheet(QStringLiteral(
    "<xsl:template match=\"/\"><xsl:call-template name=\"d\"/></xsl:template>"
    "<xsl:template name=\"d\"><xsl:param name=\"s\" select=\"'x'\"/>"
    "<xsl:call-template name=\"d\"><xsl:with-param name=\"s\" select=\"concat($s, $s)\"/>"
    "</xsl:call-template></xsl:template>"));

// The quick counterpart to the samples above: the output is the number of a elements, so
// manyElements(3) must give "3". It serves to show that an ordinary run works before and after one
// that was stopped.
const QString kCountA = stylesheet(QStringLiteral(
    "<xsl:template match=\"/\"><xsl:value-of select=\"count(//a)\"/></xsl:template>"));

// Runs check every 20 ms on the UI thread until it returns true; for a modal box that blocks
// the test's own flow.
class Poller : public QObject {
public:
    // A modal box runs an event loop of its own, which still delivers this timer, so check can
    // drive the box while the test waits inside trigger(). What check captures by reference must
    // outlive the poller. If check itself handles events, the timer can fire again inside it, so
    // it has to guard its steps against a second entry.
    explicit Poller(std::function<bool()> check) : m_check(std::move(check))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_check())
                m_timer.stop();
        });
        m_timer.start(20);
    }

private:
    std::function<bool()> m_check;
    QTimer m_timer;
};

}  // namespace

// mnuTranslate->trigger() starts a run and comes back only when the run has ended and its message
// has been answered. The tests therefore script the dialogs first, trigger, and read progress,
// calls and the result window straight afterwards. The window and its scripted dialogs are set up
// anew for each test and each data row.
class TestWorker : public MainWindowTest {
    Q_OBJECT

public:
    // Called by QTEST_MAIN before the application exists: out of the user's own folders.
    static void initMain() { QStandardPaths::setTestModeEnabled(true); }

private slots:
    void init();
    void cleanup();

    void longRunStillDeliversItsResult();
    void recursionLimitEndsWithMessage_data();
    void recursionLimitEndsWithMessage();
    void cancelStopsTheEngine_data();
    void cancelStopsTheEngine();
    void memoryBudgetFailsTheRun_data();
    void memoryBudgetFailsTheRun();
    void windowKeepsPaintingDuringRun();
    void realProgressBoxBlocksCommandsAndCancels();

private:
    void setPanes(const QString& xmlText, const QString& xslText);
};

void TestWorker::init()
{
    openMainWindow();
}

void TestWorker::cleanup()
{
    // The budget is set outside the window, so closing the window would not reset it. A failed
    // check returns from its test early, and the reset here keeps the small budget from reaching
    // the next test.
    xml::setMemoryBudget(0);
    closeMainWindow();
}

// Filling the panes marks them as changed. The flags are cleared so that the later checks show
// whether the run itself touched them.
void TestWorker::setPanes(const QString& xmlText, const QString& xslText)
{
    controls(*m_w).txtXML->setText(xmlText);
    controls(*m_w).txtXSL->setText(xslText);
    m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
}

void TestWorker::longRunStillDeliversItsResult()
{
    // About a second of work (twice the progress delay and more on a fast machine): the progress
    // box shows, waits, and the result arrives as always.
    setPanes(QStringLiteral("<a/>"), exponential(21));
    controls(*m_w).mnuTranslate->trigger();
    QCOMPARE(m_dialogs->calls.size(), size_t(0));
    QCOMPARE(m_dialogs->progress.size(), size_t(1));
    QCOMPARE(m_dialogs->progress[0].label, QStringLiteral("変換中です…"));
    QCOMPARE(m_dialogs->progress[0].cancelCaption, QStringLiteral("中止"));
    // The box was closed by the end of the work and not by a cancel.
    QVERIFY(m_dialogs->progress[0].finished);
    QVERIFY(m_w->existingResultWindow());
    QCOMPARE(m_w->existingResultWindow()->txtResult->text(), QStringLiteral("done"));
    QVERIFY(!m_w->mblnXMLChanged && !m_w->mblnXSLChanged);
}

void TestWorker::recursionLimitEndsWithMessage_data()
{
    QTest::addColumn<QString>("xslText");
    // Three ways into endless recursion. This one applies templates to the same node again and
    // again in one mode.
    QTest::newRow("apply-templates") << stylesheet(QStringLiteral(
        "<xsl:template match=\"/\"><xsl:apply-templates select=\".\" mode=\"m\"/></xsl:template>"
        "<xsl:template match=\"/\" mode=\"m\"><xsl:apply-templates select=\".\" mode=\"m\"/>"
        "</xsl:template>"));
    // The parameter grows by one with each call, so no two calls are alike and only the depth can
    // stop them.
    QTest::newRow("call-template with a parameter") << stylesheet(QStringLiteral(
        "<xsl:template match=\"/\"><xsl:call-template name=\"f\"/></xsl:template>"
        "<xsl:template name=\"f\"><xsl:param name=\"p\" select=\"1\"/>"
        "<xsl:call-template name=\"f\"><xsl:with-param name=\"p\" select=\"$p + 1\"/>"
        "</xsl:call-template></xsl:template>"));
    // The call sits inside the variable's content, so each level is still building its variable
    // when the next begins, and the value-of after it is never reached.
    QTest::newRow("inside a variable") << stylesheet(QStringLiteral(
        "<xsl:template match=\"/\"><xsl:call-template name=\"f\"/></xsl:template>"
        "<xsl:template name=\"f\"><xsl:variable name=\"v\"><xsl:call-template name=\"f\"/>"
        "</xsl:variable><xsl:value-of select=\"$v\"/></xsl:template>"));
}

void TestWorker::recursionLimitEndsWithMessage()
{
    // The engine's depth limit needs more stack than some platforms give a thread.
    QFETCH(QString, xslText);
    setPanes(QStringLiteral("<a/>"), xslText);
    // Announced before the trigger, because the message appears while trigger() is still running.
    m_dialogs->expectInformation();
    controls(*m_w).mnuTranslate->trigger();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    const QString text = m_dialogs->calls[0].text;
    // The failure output is cut to 400 characters, since a message about deep recursion may be
    // very long.
    QVERIFY2(text.contains(QLatin1String("recursion")), qPrintable(text.left(400)));
    // A failed run opens no result window.
    QVERIFY(!m_w->existingResultWindow());
}

void TestWorker::cancelStopsTheEngine_data()
{
    QTest::addColumn<QString>("xmlText");
    QTest::addColumn<QString>("xslText");
    // The rows keep the engine busy in different places. Here each level walks through all 50000
    // elements before it calls itself at the last one, so a stop has to take effect inside the
    // loop.
    QTest::newRow("endless recursion") << manyElements(50000) << kSlowEndlessRecursion;
    QTest::newRow("exponential recursion") << QStringLiteral("<a/>") << kExponential;
    // The whole run is a single expression, so a stop that is looked for only between template
    // instructions would come too late.
    QTest::newRow("one long XPath expression") << manyElements(4000) << kLongXPath;
}

// Makes a result with an ordinary run, changes its text by hand, cancels a long run, and then runs
// the ordinary stylesheet again. The hand-made text must survive the cancelled run and give way to
// the result of the last one.
void TestWorker::cancelStopsTheEngine()
{
    QFETCH(QString, xmlText);
    QFETCH(QString, xslText);
    // A result window from before stays exactly as it is.
    setPanes(manyElements(3), kCountA);
    controls(*m_w).mnuTranslate->trigger();
    QVERIFY(m_w->existingResultWindow());
    m_w->existingResultWindow()->txtResult->setText(QStringLiteral("typed by the user"));

    setPanes(xmlText, xslText);
    m_dialogs->cancelProgressAfter(300);
    m_dialogs->expectInformation();
    controls(*m_w).mnuTranslate->trigger();
    // Taken as soon as trigger() returns, so the latency covers the whole way from the cancel to
    // the end of the command, the message included.
    const qint64 ended = ScriptedDialogs::nowMs();

    QCOMPARE(m_dialogs->progress.size(), size_t(1));
    const ScriptedDialogs::ProgressCall& box = m_dialogs->progress[0];
    // If the work had ended by itself, the row would have shown nothing about stopping.
    QVERIFY2(!box.finished, "the work ended before 中止");
    const qint64 latency = ended - box.cancelledAt;
    qInfo("%s: stopped %lld ms after 中止", QTest::currentDataTag(), latency);
    // A wide limit for slow machines; the measured time goes to the log above.
    QVERIFY2(latency < 5000, qPrintable(QString::number(latency)));

    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(m_dialogs->calls[0].kind, QStringLiteral("information"));
    QCOMPARE(m_dialogs->calls[0].text, QStringLiteral("変換を中止しました。"));
    QVERIFY(m_w->existingResultWindow());
    QCOMPARE(m_w->existingResultWindow()->txtResult->text(), QStringLiteral("typed by the user"));
    QVERIFY(!m_w->mblnXMLChanged && !m_w->mblnXSLChanged);

    // The engine is ready for the next run.
    setPanes(manyElements(3), kCountA);
    controls(*m_w).mnuTranslate->trigger();
    // The new result also replaces the text typed by hand.
    QCOMPARE(m_w->existingResultWindow()->txtResult->text(), QStringLiteral("3"));
}

void TestWorker::memoryBudgetFailsTheRun_data()
{
    QTest::addColumn<QString>("xmlText");
    QTest::addColumn<QString>("xslText");
    QTest::addColumn<qsizetype>("budget");
    // The string has 2^k characters after k calls. After 26 calls that is 67108864, the same
    // figure as 64 << 20, so memory runs out long before the recursion gets deep.
    QTest::newRow("doubling string") << QStringLiteral("<a/>") << kDoubling << qsizetype(64 << 20);
    // The text itself has just 200000 * 4 + 7 = 800007 characters, well below 4 << 20 = 4194304.
    // It is what gets built from it that goes beyond the budget.
    QTest::newRow("document beyond the budget")
        << manyElements(200000) << kCountA << qsizetype(4 << 20);
}

void TestWorker::memoryBudgetFailsTheRun()
{
    QFETCH(QString, xmlText);
    QFETCH(QString, xslText);
    QFETCH(qsizetype, budget);
    // Set before the trigger so that it covers both the parsing and the run; the second row
    // already ends on the size of its document.
    xml::setMemoryBudget(budget);
    setPanes(xmlText, xslText);
    m_dialogs->expectInformation();
    // Only reported, not checked: how soon the budget is used up depends on the machine.
    QElapsedTimer clock;
    clock.start();
    controls(*m_w).mnuTranslate->trigger();
    qInfo("%s: reported after %lld ms", QTest::currentDataTag(), clock.elapsed());
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(m_dialogs->calls[0].text, QStringLiteral("メモリが不足したため変換を中止しました。"));
    QVERIFY(!m_w->existingResultWindow());

    // Within the budget the same machinery succeeds.
    xml::setMemoryBudget(0);
    setPanes(manyElements(5), kCountA);
    controls(*m_w).mnuTranslate->trigger();
    QVERIFY(m_w->existingResultWindow());
    QCOMPARE(m_w->existingResultWindow()->txtResult->text(), QStringLiteral("5"));
}

// Lets a timer ask for a repaint every 20 ms during a long run and counts both the ticks and the
// paint events. If the run blocked the UI thread, the ticks between the start and the box would be
// missing.
void TestWorker::windowKeepsPaintingDuringRun()
{
    setPanes(QStringLiteral("<a/>"), kExponential);
    // The filter goes on the viewport, because a scroll area receives the paint events for its
    // content there and not on itself.
    QWidget* viewport = controls(*m_w).txtXML->viewport();
    int paints = 0;
    std::vector<qint64> ticks;
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c) : count(c) { }
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*count;
            // The event goes on to the viewport, so counting does not change the painting.
            return false;
        }
    } counter(&paints);
    viewport->installEventFilter(&counter);
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        ticks.push_back(ScriptedDialogs::nowMs());
        // update() only schedules a paint; the paint event comes when the event loop gets its
        // turn, which is what is being tested.
        viewport->update();
    });

    m_dialogs->cancelProgressAfter(300);
    m_dialogs->expectInformation();
    const qint64 started = ScriptedDialogs::nowMs();
    timer.start(20);
    controls(*m_w).mnuTranslate->trigger();
    timer.stop();
    viewport->removeEventFilter(&counter);

    QCOMPARE(m_dialogs->progress.size(), size_t(1));
    const qint64 boxShown = m_dialogs->progress[0].shownAt;
    // Timers and painting went on before the box showed, while only the worker ran.
    const auto beforeBox = std::count_if(ticks.begin(), ticks.end(),
                                         [&](qint64 t) { return t >= started && t < boxShown; });
    // Five ticks stand for about a tenth of a second in which the event loop was free. The paints
    // are counted over the whole run, the time with the box included.
    QVERIFY2(beforeBox >= 5, qPrintable(QString::number(beforeBox)));
    QVERIFY(paints >= 5);
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
}

void TestWorker::realProgressBoxBlocksCommandsAndCancels()
{
    // The real layer: QProgressDialog and QMessageBox, driven through the modal widget.
    setDialogService(nullptr);
    setPanes(QStringLiteral("<a/>"), kExponential);
    // Counts the starts of the command as the window announces them, so the test can tell whether
    // a key or a trigger got through.
    QSignalSpy runs(m_w.get(), &frmMain::aboutToTransform);

    // The driver only records what it sees, and the comparisons follow once trigger() has
    // returned. A check that failed while the box was open would leave nobody to close it.
    QString label, button, message;
    Qt::WindowModality modality = Qt::NonModal;
    bool sawBox = false;
    qint64 cancelledAt = -1, messageAt = -1;
    int runsWhileBoxShowed = -1;
    Poller driver([&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QProgressDialog*>(modal); box && !sawBox) {
            // The box exists a little before it becomes active; until then the next tick tries
            // again.
            if (QApplication::activeWindow() != box)
                return false;
            // Set before the steps below, because they can handle events and let the timer fire
            // again. A second entry then skips this branch instead of clicking twice.
            sawBox = true;
            label = box->labelText();
            modality = box->windowModality();
            const auto buttons = box->findChildren<QPushButton*>();
            if (!buttons.isEmpty())
                button = buttons.first()->text();
            // Ctrl+G from the keyboard and a trigger from elsewhere: neither starts a run.
            QTest::keyClick(m_w->windowHandle(), Qt::Key_G, Qt::ControlModifier);
            controls(*m_w).mnuTranslate->trigger();
            // The run under way has given the first signal.
            runsWhileBoxShowed = int(runs.count());
            cancelledAt = ScriptedDialogs::nowMs();
            if (!buttons.isEmpty())
                QTest::mouseClick(buttons.first(), Qt::LeftButton);
            // Polling goes on, as the message about the stopped run is still to come.
            return false;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messageAt = ScriptedDialogs::nowMs();
            message = box->text();
            // Closes the message, which lets the blocked trigger() below return; the true after it
            // stops the timer.
            box->accept();
            return true;
        }
        return false;
    });
    // Blocks until the driver has clicked the button and accepted the message.
    controls(*m_w).mnuTranslate->trigger();
    // The scripted dialogs are put back before the first check, because a failed check leaves the
    // test at once and cleanup() should meet the usual service.
    setDialogService(m_dialogs.get());

    QVERIFY(sawBox);
    QCOMPARE(label, QStringLiteral("変換中です…"));
    QCOMPARE(button, QStringLiteral("中止"));
    QCOMPARE(modality, Qt::ApplicationModal);
    QCOMPARE(message, QStringLiteral("変換を中止しました。"));
    qInfo("real box: message %lld ms after 中止", messageAt - cancelledAt);
    QCOMPARE(runsWhileBoxShowed, 2);  // the trigger's signal; the keys never reached the window
    // Time for a run that was started by mistake to deliver its result and be noticed below.
    QTest::qWait(50);
    QVERIFY(!m_w->existingResultWindow());
    QCOMPARE(m_dialogs->calls.size(), size_t(0));

    // The same keys without a box in the way do run the command (the offscreen platform gives
    // the window back its activation only when asked).
    setPanes(manyElements(2), kCountA);
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QTest::keyClick(m_w->windowHandle(), Qt::Key_G, Qt::ControlModifier);
    // The two signals from before and the one from these keys.
    QCOMPARE(runs.count(), 3);
    QVERIFY(m_w->existingResultWindow());
    QCOMPARE(m_w->existingResultWindow()->txtResult->text(), QStringLiteral("2"));
}

QTEST_MAIN(TestWorker)
#include "test_worker.moc"
