// Change tracking and closing, tab replacement, pane layout and the splitter, driven through
// the real main window.
#include "MainWindowTest.h"
#include "ScriptedDialogs.h"
#include "frmMainTestAccess.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace testsupport;

// QTest calls init() and cleanup() around each test function and each of its data rows, so a row
// never sees the panes, flags or split left by the row before. The tests act through
// controls(*m_w) and the window's own fields, and read the questions it asked from
// m_dialogs->calls.
class TestWorkbench : public MainWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyChangeMarks_data();
    void everyChangeMarks();
    void closing_data();
    void closing();
    void cancelKeepsEverything();
    void replaceTabs();
    void replaceTabsIsOneUndoStep();
    void splitterDrag_data();
    void splitterDrag();
    void releaseWithoutDragLaysOut();
    void losingActivationEndsDrag();
    void narrowWindowSnapsBack();
    void narrowingMovesSplit();

private:
    // Expected positions are written in twips and go through the window's own twipsToPx, so no
    // test fixes a pixel density. At 96 dpi a pixel is 15 twips, which makes the split of 3180
    // come out at 212.
    int px(double twips) const { return m_w->twipsToPx(twips); }
    // The coordinates of press(), moveTo() and release() are local to imgSplitter, not to the
    // window. The press lands at x = 1, and the expected results add the x of the later move to
    // the old split without taking that 1 off.
    void press()
    {
        QTest::mousePress(controls(*m_w).imgSplitter, Qt::LeftButton, {}, QPoint(1, 5));
    }
    void moveTo(int x) { QTest::mouseMove(controls(*m_w).imgSplitter, QPoint(x, 5)); }
    void release(int x)
    {
        QTest::mouseRelease(controls(*m_w).imgSplitter, Qt::LeftButton, {}, QPoint(x, 5));
    }
};

void TestWorkbench::init()
{
    openMainWindow();
}

void TestWorkbench::cleanup()
{
    closeMainWindow();
}

void TestWorkbench::everyChangeMarks_data()
{
    QTest::addColumn<QString>("how");
    // Each name selects a branch in everyChangeMarks(). A name without a branch there ends in the
    // last else, as "set" does, so a new row needs its own branch too.
    for (const char* how : {"type", "type and delete", "paste", "undo", "redo", "set"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

// Makes the same change in the XML pane and then in the XSL pane, and checks that the flag of the
// changed pane is set while the other stays clear. Both flags are references into the window, so
// assigning to them changes its real state.
void TestWorkbench::everyChangeMarks()
{
    QFETCH(QString, how);
    for (bool xmlPane : {true, false}) {
        TextPane* pane = xmlPane ? controls(*m_w).txtXML : controls(*m_w).txtXSL;
        bool& flag = xmlPane ? m_w->mblnXMLChanged : m_w->mblnXSLChanged;
        bool& other = xmlPane ? m_w->mblnXSLChanged : m_w->mblnXMLChanged;
        pane->setFocus();
        // Undo and redo need something to work on: two typed letters for undo, and for redo also a
        // Ctrl+Z that takes them back.
        if (how == QLatin1String("undo") || how == QLatin1String("redo")) {
            QTest::keyClicks(pane, QStringLiteral("ab"));
            if (how == QLatin1String("redo"))
                QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
        }
        // Cleared after the preparation, because the typing above already marks the pane and the
        // check below would then pass without the change under test.
        flag = other = false;
        if (how == QLatin1String("type")) {
            QTest::keyClicks(pane, QStringLiteral("x"));
        } else if (how == QLatin1String("type and delete")) {
            QTest::keyClicks(pane, QStringLiteral("x"));
            QTest::keyClick(pane, Qt::Key_Backspace);
            // The pane holds what it held before, yet the flag must be set: it records that a
            // change happened, not that the text differs.
            QCOMPARE(pane->text(), QString());
        } else if (how == QLatin1String("paste")) {
            QGuiApplication::clipboard()->setText(QStringLiteral("p\nq"));
            QTest::keyClick(pane, Qt::Key_V, Qt::ControlModifier);
            // The clipboard text has a bare LF; the pane gives line ends back as CR LF.
            QCOMPARE(pane->text(), QStringLiteral("p\r\nq"));
        } else if (how == QLatin1String("undo")) {
            QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
        } else if (how == QLatin1String("redo")) {
            QTest::keyClick(pane, Qt::Key_Y, Qt::ControlModifier);
            if (!flag)  // some styles bind redo to Ctrl+Shift+Z only
                QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            pane->setText(QStringLiteral("s"));
        }
        QVERIFY2(flag, qPrintable(how));
        QVERIFY(!other);
        // Marks the pane once more, which does no harm because the next pass clears both flags
        // before its own change.
        pane->setText(QString());
    }
}

void TestWorkbench::closing_data()
{
    QTest::addColumn<bool>("xmlChanged");
    QTest::addColumn<bool>("xslChanged");
    QTest::addColumn<int>("answer");  // -1: no question expected, 0: Cancel, 1: OK
    QTest::addColumn<bool>("closes");
    QTest::newRow("nothing changed") << false << false << -1 << true;
    QTest::newRow("xml changed, OK") << true << false << 1 << true;
    QTest::newRow("xsl changed, Cancel") << false << true << 0 << false;
    QTest::newRow("both changed, OK") << true << true << 1 << true;
}

// Sets the flags directly instead of editing, so the rows test just the decision in closing. A
// refused close() returns false and leaves the window visible.
void TestWorkbench::closing()
{
    QFETCH(bool, xmlChanged);
    QFETCH(bool, xslChanged);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    m_w->mblnXMLChanged = xmlChanged;
    m_w->mblnXSLChanged = xslChanged;
    // An answer is scripted only where a question is expected; the count of calls below shows
    // whether one was asked.
    if (answer >= 0)
        m_dialogs->answerOkCancel(answer == 1);
    QCOMPARE(m_w->close(), closes);
    QCOMPARE(m_w->isVisible(), !closes);
    if (answer >= 0) {
        // One question even when both panes have changes.
        QCOMPARE(m_dialogs->calls.size(), size_t(1));
        const auto& c = m_dialogs->calls[0];
        QCOMPARE(c.kind, QStringLiteral("okCancel"));
        QCOMPARE(c.title, QStringLiteral("Tolvane"));
        QCOMPARE(c.text, QStringLiteral("テキストが変更されています。終了してよろしいですか？"));
    } else {
        QVERIFY(m_dialogs->calls.empty());
    }
}

// Cancels the close twice in a row. The second round would show if the first had already cleared a
// flag, emptied a pane or dropped a path on its way to the question.
void TestWorkbench::cancelKeepsEverything()
{
    controls(*m_w).txtXML->setText(QStringLiteral("<x/>"));
    controls(*m_w).txtXSL->setText(QStringLiteral("<y/>"));
    m_w->mstrXMLPath = QStringLiteral("/tmp/a.xml");
    m_w->mstrXSLPath = QStringLiteral("/tmp/b.xsl");
    // Counted before the first close, as the measure for both rounds.
    const int keywords = controls(*m_w).cmbXSL->count();
    for (int round = 0; round < 2; ++round) {
        m_dialogs->answerOkCancel(false);
        QVERIFY(!m_w->close());
        QVERIFY(m_w->isVisible());
        QCOMPARE(controls(*m_w).txtXML->text(), QStringLiteral("<x/>"));
        QCOMPARE(controls(*m_w).txtXSL->text(), QStringLiteral("<y/>"));
        QVERIFY(m_w->mblnXMLChanged && m_w->mblnXSLChanged);
        QCOMPARE(m_w->mstrXMLPath, QStringLiteral("/tmp/a.xml"));
        QCOMPARE(m_w->mstrXSLPath, QStringLiteral("/tmp/b.xsl"));
        QCOMPARE(controls(*m_w).cmbXSL->count(), keywords);
    }
    QCOMPARE(m_dialogs->calls.size(), size_t(2));
}

// A tab at the start of a line becomes two spaces, so two of them give four. The tab after a
// leading space and the one between a and b are not at the start and stay, as do the empty line
// and the CR LF ends.
void TestWorkbench::replaceTabs()
{
    controls(*m_w).txtXML->setText(QStringLiteral("\t\tx\r\n \tkeep\r\n\r\na\tb\r\n"));
    controls(*m_w).txtXSL->setText(QStringLiteral("no tabs"));
    // setText() marks the panes itself, so the flags are cleared before the command that is to set
    // them.
    m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
    controls(*m_w).mnuReplaceTab->trigger();
    QCOMPARE(controls(*m_w).txtXML->text(), QStringLiteral("    x\r\n \tkeep\r\n\r\na\tb\r\n"));
    QCOMPARE(controls(*m_w).txtXSL->text(), QStringLiteral("no tabs"));
    // Both panes are marked, even the one without a tab.
    QVERIFY(m_w->mblnXMLChanged);
    QVERIFY(m_w->mblnXSLChanged);
}

// Builds three steps of history: typing, setText() and the replacement. The replacement touches
// three tabs on two lines, but the first Ctrl+Z takes all of it back; the second undoes setText()
// and arrives at the typed letter.
void TestWorkbench::replaceTabsIsOneUndoStep()
{
    TextPane* pane = controls(*m_w).txtXSL;
    pane->setFocus();
    QTest::keyClicks(pane, QStringLiteral("a"));
    pane->setText(QStringLiteral("\tone\r\n\t\ttwo"));
    controls(*m_w).mnuReplaceTab->trigger();
    QCOMPARE(pane->text(), QStringLiteral("  one\r\n    two"));
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane->text(), QStringLiteral("\tone\r\n\t\ttwo"));
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane->text(), QStringLiteral("a"));
}

void TestWorkbench::splitterDrag_data()
{
    QTest::addColumn<int>("moveByTwips");
    QTest::addColumn<double>("expectedSplit");  // < 0: W - 500
    // The split starts at 3180, so 3180 + 1500 = 4680. The other two rows run far past the ends
    // and stop 500 twips from the left edge and from the right.
    QTest::newRow("to the right") << 1500 << 4680.0;
    QTest::newRow("beyond the left end") << -100000 << 500.0;
    QTest::newRow("beyond the right end") << 100000 << -1.0;
}

// Follows a drag through its three steps: the press shows the bar and starts the timer, the move
// shifts the bar alone, and the release hides the bar, stops the timer and lays out the panes.
void TestWorkbench::splitterDrag()
{
    QFETCH(int, moveByTwips);
    QFETCH(double, expectedSplit);
    m_w->resize(px(9000), m_w->height());
    QTRY_COMPARE(m_w->width(), px(9000));
    // Read after the resize has arrived, since the right-hand limit is measured from the outer
    // width.
    const double W = m_w->outerWidthTwips();
    const double expected = expectedSplit < 0 ? W - 500 : expectedSplit;

    press();
    QVERIFY(m_w->mblnSplitterMoving);
    QVERIFY(controls(*m_w).picSplitter->isVisible());
    QVERIFY(controls(*m_w).tmrActiveCheck->isActive());
    QCOMPARE(controls(*m_w).picSplitter->width(), px(75));
    QCOMPARE(controls(*m_w).picSplitter->x(), px(3180));

    const int x = px(moveByTwips);
    moveTo(x);
    QCOMPARE(controls(*m_w).picSplitter->x(), px(expected));
    // Only the bar follows the mouse; the panes wait for the release.
    QCOMPARE(controls(*m_w).txtXML->width(), px(3180));
    release(x);
    QVERIFY(!m_w->mblnSplitterMoving);
    QVERIFY(!controls(*m_w).picSplitter->isVisible());
    QVERIFY(!controls(*m_w).tmrActiveCheck->isActive());
    QCOMPARE(controls(*m_w).txtXML->width(), px(expected));
    QCOMPARE(controls(*m_w).imgSplitter->x(), px(expected));
    QCOMPARE(controls(*m_w).fraBase->x(), px(expected + 40));
}

// Drags to 3180 + 600 and then moves the panes back with SizeControls(), which leaves the bar's
// place alone. The release without a press must return to the dragged split, although its own x is
// 0.
void TestWorkbench::releaseWithoutDragLaysOut()
{
    press();
    moveTo(px(600));
    release(px(600));
    const int split = controls(*m_w).txtXML->width();
    // A release with no drag under way lays out for the bar's last place again.
    m_w->SizeControls(3180);
    QCOMPARE(controls(*m_w).txtXML->width(), px(3180));
    release(0);
    QCOMPARE(controls(*m_w).txtXML->width(), split);
}

void TestWorkbench::losingActivationEndsDrag()
{
    // The window has to be active first, otherwise showing the other one would take no activation
    // away from it.
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    press();
    moveTo(px(900));
    QVERIFY(m_w->mblnSplitterMoving);
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // The button is never released here, so the drag has to end by itself within the time given.
    // The split reached so far is kept: 3180 + 900 = 4080.
    QTRY_VERIFY_WITH_TIMEOUT(!m_w->mblnSplitterMoving, 1500);
    QVERIFY(!controls(*m_w).picSplitter->isVisible());
    QVERIFY(!controls(*m_w).tmrActiveCheck->isActive());
    QCOMPARE(controls(*m_w).txtXML->width(), px(3180 + 900));
}

void TestWorkbench::narrowWindowSnapsBack()
{
    m_w->resize(5, m_w->height());
    // The window corrects its own width after the resize has been handled, so the check waits for
    // it.
    QTRY_VERIFY(m_w->outerWidthTwips() >= 500);
    // The height can shrink freely.
    m_w->resize(m_w->width(), 40);
    // The bound lies above the 40 asked for, so a slightly larger height still passes.
    QTRY_VERIFY(m_w->height() <= 60);
}

void TestWorkbench::narrowingMovesSplit()
{
    m_w->resize(px(9000), m_w->height());
    QTRY_COMPARE(m_w->width(), px(9000));
    QCOMPARE(controls(*m_w).txtXML->width(), px(3180));
    // With W around 3000 the split cannot stay at 3180 and moves to W - 500, around 2500.
    m_w->resize(px(3000), m_w->height());
    QTRY_COMPARE(m_w->width(), px(3000));
    QCOMPARE(controls(*m_w).txtXML->width(), px(m_w->outerWidthTwips() - 500));
    // W below 1000: the split goes to W - 500 even though that is below 500.
    m_w->resize(px(800), m_w->height());
    QTRY_COMPARE(m_w->width(), px(800));
    QCOMPARE(controls(*m_w).txtXML->width(), px(m_w->outerWidthTwips() - 500));
}

TOLVANE_GUI_TEST_MAIN(TestWorkbench)

#include "test_workbench.moc"
