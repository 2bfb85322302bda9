// The debug run in the window: breakpoints in the margins and their dock, kept per stylesheet;
// what a stop shows in the panes, docks and result window; the rest of the window meanwhile
// (Ctrl+G off, an edit asks, closing ends the run); and the next Ctrl+G afterwards.
#include "MainWindowTest.h"
#include "ScriptedDialogs.h"
#include "core/transform/RunFolder.h"
#include "core/transform/TransformRunner.h"
#include "frmMainTestAccess.h"
#include "gui/debug/DebugController.h"
#include "gui/debug/DebugMarks.h"
#include "gui/debug/ModuleViewer.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"
#include "gui/result/WrittenFiles.h"
#include "gui/result/frmDebug.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using debug::Breakpoint;

namespace {

const QString kXml = QStringLiteral("<catalog>\n<item id=\"2\"/>\n<item\n id=\"1\"/>\n</catalog>");

// Line numbers matter.
const QString kXsl = QStringLiteral(
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"  // 1
    "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>\n"                            // 2
    "<xsl:template match=\"/\">\n"                                                          // 3
    "<out>\n"                                                                               // 4
    "<xsl:apply-templates select=\"catalog/item\"/>\n"                                      // 5
    "</out>\n"                                                                              // 6
    "</xsl:template>\n"                                                                     // 7
    "<xsl:template match=\"item\">\n"                                                       // 8
    "<xsl:variable name=\"id\" select=\"@id\"/>\n"                                          // 9
    "<i><xsl:value-of select=\"$id\"/></i>\n"                                               // 10
    "</xsl:template>\n"                                                                     // 11
    "</xsl:stylesheet>\n");

const QString kOutput = QStringLiteral("<out><i>2</i><i>1</i></out>\r\n");

QString dataFile(const QString& name)
{
    return QString::fromLocal8Bit(qgetenv("TOLVANE_TEST_DATA")) + QStringLiteral("/debugger/") + name;
}

QStringList rowTexts(const QStandardItemModel& model, int column)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.item(r, column)->text();
    return out;
}

}  // namespace

class TestDebuggerGui : public MainWindowTest {
    Q_OBJECT

    DebugController& dbg() { return m_w->debugger(); }

    void setTexts(const QString& xml = kXml, const QString& xsl = kXsl)
    {
        controls(*m_w).txtXML->setText(xml);
        controls(*m_w).txtXSL->setText(xsl);
    }

    QString ctrlG()
    {
        m_w->mnuTranslate_Click();
        frmDebug* r = m_w->existingResultWindow();
        return r ? r->resultText() : QString();
    }

private slots:
    void init() { openMainWindow(); }
    void cleanup()
    {
        if (m_w)
            dbg().endAndWait();
        closeMainWindow();
    }

    void breakpointsToggleMoveAndAreListed()
    {
        setTexts();
        // F9 on the caret's line of the XSL pane; line 6 holds no instruction: the next one does.
        controls(*m_w).txtXSL->setFocus();
        controls(*m_w).txtXSL->setCursorPosition(5, 0);
        dbg().actToggleBreakpoint->trigger();
        QVERIFY(!dbg().xslMarks()->hasBreakpoint(6));
        QVERIFY(dbg().xslMarks()->hasBreakpoint(8));
        QCOMPARE(rowTexts(dbg().breakpointModel, 1), QStringList {"8"});
        // A margin click on the XML pane.
        emit dbg().xmlMarks()->marginClicked(3);
        QCOMPARE(rowTexts(dbg().breakpointModel, 0), QStringList({"XSL", "XML"}));
        // The same line again removes it; so does the dock's 削除.
        dbg().toggleBreakpointAt(Breakpoint::Pane::Xsl, 8);
        QVERIFY(!dbg().xslMarks()->hasBreakpoint(8));
        dbg().removeBreakpoint(0);
        QCOMPARE(dbg().breakpointModel.rowCount(), 0);
        QVERIFY(!dbg().xmlMarks()->hasBreakpoint(3));
        // A line added above moves the marker, and the breakpoint with it.
        dbg().toggleBreakpointAt(Breakpoint::Pane::Xsl, 10);
        controls(*m_w).txtXSL->setText(QStringLiteral("\n") + kXsl);
        QCOMPARE(dbg().breakpoints().size(), size_t(1));
        QCOMPARE(dbg().breakpoints().front().line, qsizetype(11));
        QVERIFY(dbg().xslMarks()->hasBreakpoint(11));
    }

    void theKeysReachTheirCommands()
    {
        setTexts();
        // F9 in the XSL pane, F5 to the stop, F10 (only now a step), F11, Shift+F11, Shift+F5.
        controls(*m_w).txtXSL->setFocus();
        controls(*m_w).txtXSL->setCursorPosition(9, 0);
        QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_F9);
        QVERIFY(dbg().xslMarks()->hasBreakpoint(10));
        QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_F5);
        QVERIFY(dbg().isStopped());
        QCOMPARE(dbg().xslMarks()->currentLine(), qsizetype(10));
        QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_F10);
        QCOMPARE(dbg().xslMarks()->currentLine(), qsizetype(10));  // the value-of on the same line
        QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_F11, Qt::ShiftModifier);
        QCOMPARE(dbg().xslMarks()->currentLine(), qsizetype(10));  // the next item, by the breakpoint
        QCOMPARE(dbg().xmlMarks()->nodeLine(), qsizetype(3));
        QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_F5, Qt::ShiftModifier);
        QTRY_VERIFY(!dbg().isActive());
        // F9 again takes the breakpoint away; F11 while idle starts a run that stops at once.
        QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_F9);
        QVERIFY(!dbg().xslMarks()->hasBreakpoint(10));
        QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_F11);
        QVERIFY(dbg().isStopped());
        QCOMPARE(dbg().xslMarks()->currentLine(), qsizetype(3));
        QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_F5);
        QTRY_VERIFY(!dbg().isActive());
        QCOMPARE(m_w->existingResultWindow()->resultText(), kOutput);
    }

    void breakpointsAreKeptPerStylesheetFile()
    {
        const QString path = QDir(m_dir->path()).filePath(QStringLiteral("kept.xsl"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kXsl.toUtf8());
        f.close();
        m_w->mstrXSLPath = path;
        setTexts();
        dbg().toggleBreakpointAt(Breakpoint::Pane::Xsl, 9);
        QCOMPARE(dbg().breakpointModel.rowCount(), 1);
        dbg().breakpointModel.item(0, 2)->setText(QStringLiteral("$id = 1"));
        m_w->mstrXMLPath.clear();
        closeMainWindow();

        openMainWindow(true);
        QCOMPARE(dbg().breakpointModel.rowCount(), 0);  // no stylesheet file yet
        m_w->mstrXSLPath = path;
        controls(*m_w).txtXSL->setText(kXsl);
        QCOMPARE(rowTexts(dbg().breakpointModel, 1), QStringList {"9"});
        QCOMPARE(dbg().breakpoints().front().condition, QStringLiteral("$id = 1"));
        QVERIFY(dbg().xslMarks()->hasBreakpoint(9));
    }

    void aStopShowsItsPlaceStackAndVariables()
    {
        setTexts();
        dbg().toggleBreakpointAt(Breakpoint::Pane::Xsl, 10);
        QVERIFY(!dbg().actStepOver->isEnabled());  // F10 is the menu bar's until a stop
        dbg().actDebugRun->trigger();
        QVERIFY(dbg().isStopped());
        QVERIFY(!controls(*m_w).mnuTranslate->isEnabled());
        QVERIFY(dbg().actStepOver->isEnabled());
        QCOMPARE(dbg().xslMarks()->currentLine(), qsizetype(10));
        QCOMPARE(dbg().xmlMarks()->nodeLine(), qsizetype(2));
        QCOMPARE(rowTexts(dbg().stackModel, 0), QStringList({"item", "/"}));
        QCOMPARE(rowTexts(dbg().stackModel, 4), QStringList({"/catalog/item[1]", "/"}));
        QCOMPARE(rowTexts(dbg().variablesModel, 0), QStringList {"id"});
        QCOMPARE(rowTexts(dbg().variablesModel, 1), QStringList {"ローカル"});
        QCOMPARE(rowTexts(dbg().variablesModel, 3), QStringList {"1 個のノード"});
        // The node-set opens to its nodes.
        QCOMPARE(dbg().variablesModel.item(0, 0)->child(0, 3)->text(),
                 QStringLiteral("/catalog/item[1]/@id"));
        // A watch, then the caller's frame: its place and its own variables (none).
        dbg().addWatch(QStringLiteral("string(@id)"));
        QCOMPARE(rowTexts(dbg().watchModel, 2), QStringList {"2"});
        dbg().selectFrame(1);
        QCOMPARE(dbg().xslMarks()->currentLine(), qsizetype(5));
        QCOMPARE(rowTexts(dbg().variablesModel, 0), QStringList());
        // The output so far, marked as such, once the stop is shown.
        QTRY_VERIFY(m_w->existingResultWindow()
                    && m_w->existingResultWindow()->windowTitle().contains(QStringLiteral("途中の出力")));
        // Before the first item's element: the root element, empty.
        QCOMPARE(m_w->existingResultWindow()->resultText(), QStringLiteral("<out/>\r\n"));

        // F10: the next instruction at the same depth; the second item's element starts on
        // line 3 of the XML pane, its attribute on line 4.
        dbg().actStepOver->trigger();
        QCOMPARE(dbg().xslMarks()->currentLine(), qsizetype(10));
        dbg().actStepOver->trigger();
        QCOMPARE(dbg().xslMarks()->currentLine(), qsizetype(8));
        QCOMPARE(dbg().xmlMarks()->nodeLine(), qsizetype(3));
        QCOMPARE(rowTexts(dbg().watchModel, 2), QStringList {"1"});
        QTRY_COMPARE(m_w->existingResultWindow()->resultText(), QStringLiteral("<out><i>2</i></out>\r\n"));

        // Shift+F5 ends it quietly; Ctrl+G is back and gives the whole output.
        dbg().actStop->trigger();
        QTRY_VERIFY(!dbg().isActive());
        QCOMPARE(dbg().xslMarks()->currentLine(), qsizetype(0));
        QCOMPARE(dbg().stackModel.rowCount(), 0);
        QVERIFY(controls(*m_w).mnuTranslate->isEnabled());
        QCOMPARE(ctrlG(), kOutput);
        QCOMPARE(m_w->existingResultWindow()->windowTitle(), QStringLiteral("出力結果"));
    }

    void aDebugRunWithoutStopsGivesWhatCtrlGGives()
    {
        setTexts();
        const QString plain = ctrlG();
        QCOMPARE(plain, kOutput);
        m_w->existingResultWindow()->txtResult->setText(QString());
        dbg().debugRun();
        QTRY_VERIFY(!dbg().isActive());
        QCOMPARE(m_w->existingResultWindow()->resultText(), plain);
        // The XML pane's breakpoint on a node no template of the stylesheet starts on.
        dbg().toggleBreakpointAt(Breakpoint::Pane::Xml, 1);
        dbg().debugRun();
        QTRY_VERIFY(!dbg().isActive());
        QCOMPARE(m_w->existingResultWindow()->resultText(), plain);
    }

    void aDebugRunWritesItsChunksIntoTheRunsFolder()
    {
        controls(*m_w).txtXML->setText(QStringLiteral("<r/>"));
        controls(*m_w).txtXSL->setText(QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
            "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
            "<xsl:template match=\"/\"><main/><exsl:document href=\"sub/one.xml\"><one/>"
            "</exsl:document></xsl:template></xsl:stylesheet>"));
        dbg().debugRun();
        QTRY_VERIFY(!dbg().isActive());
        frmDebug* result = m_w->existingResultWindow();
        QVERIFY(result);
        QVERIFY2(result->resultText().contains(QLatin1String("<main/>")), qPrintable(result->resultText()));
        QCOMPARE(result->writtenFiles->files(), QStringList {QStringLiteral("sub/one.xml")});
        QVERIFY(QFileInfo(result->writtenFiles->run()->path() + QStringLiteral("/sub/one.xml")).isFile());
    }

    void anEditWhileStoppedAsksFirst()
    {
        setTexts();
        dbg().toggleBreakpointAt(Breakpoint::Pane::Xml, 3);  // the second item's start tag
        dbg().debugRun();
        QVERIFY(dbg().isStopped());
        QCOMPARE(dbg().xslMarks()->currentLine(), qsizetype(8));
        controls(*m_w).txtXSL->setFocus();
        m_dialogs->answerOkCancel(false);
        QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_A);
        QCOMPARE(m_dialogs->calls.back().text, QStringLiteral("デバッグを終了しますか？"));
        QVERIFY(dbg().isStopped());
        QCOMPARE(controls(*m_w).txtXSL->text(),
                 QString(kXsl).replace(u'\n', QStringLiteral("\r\n")));
        m_dialogs->answerOkCancel(true);
        QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_A);
        QVERIFY(!dbg().isActive());
        QVERIFY(controls(*m_w).txtXSL->text().contains(u'a'));
    }

    void stepIntoAnImportedModuleShowsItReadOnly()
    {
        const QString folder = m_dir->path();
        for (const QString& name : {QStringLiteral("main.xsl"), QStringLiteral("list.xsl")})
            QVERIFY(QFile::copy(dataFile(name), QDir(folder).filePath(name)));
        QFile xsl(QDir(folder).filePath(QStringLiteral("main.xsl")));
        QVERIFY(xsl.open(QIODevice::ReadOnly));
        QFile xml(dataFile(QStringLiteral("catalog.xml")));
        QVERIFY(xml.open(QIODevice::ReadOnly));
        m_w->mstrXSLPath = xsl.fileName();
        setTexts(QString::fromUtf8(xml.readAll()), QString::fromUtf8(xsl.readAll()));
        dbg().toggleBreakpointAt(Breakpoint::Pane::Xsl, 6);
        dbg().debugRun();
        QVERIFY(dbg().isStopped());
        dbg().actStepInto->trigger();
        QVERIFY(dbg().isStopped());
        ModuleViewer* viewer = dbg().moduleViewer();
        QVERIFY(viewer && viewer->isVisible());
        QVERIFY(viewer->url().endsWith(QStringLiteral("list.xsl")));
        QVERIFY(viewer->pane()->isReadOnly());
        QCOMPARE(viewer->marks()->currentLine(), qsizetype(2));
        QCOMPARE(dbg().xslMarks()->currentLine(), qsizetype(0));
        QCOMPARE(rowTexts(dbg().stackModel, 2).first(), QStringLiteral("list.xsl"));
        // A click in the viewer's margin sets a breakpoint in the module (line 3's variable
        // is an instruction), where F5 stops; a second click takes it away.
        emit viewer->marks()->marginClicked(3);
        QVERIFY(viewer->marks()->hasBreakpoint(3));
        QCOMPARE(rowTexts(dbg().breakpointModel, 0), QStringList({"XSL", "list.xsl"}));
        dbg().actDebugRun->trigger();
        QVERIFY(dbg().isStopped());
        QCOMPARE(viewer->marks()->currentLine(), qsizetype(3));
        QCOMPARE(rowTexts(dbg().stackModel, 4).first(), QStringLiteral("/catalog/item[1]"));
        emit viewer->marks()->marginClicked(3);
        QVERIFY(!viewer->marks()->hasBreakpoint(3));
        dbg().actStepOut->trigger();
        QVERIFY(dbg().isStopped());
        QCOMPARE(dbg().xslMarks()->currentLine(), qsizetype(7));
    }

    // Closing the window ends the run; so does a window destroyed without closing (its panes
    // go before the debugger). Either way the worker is free for the next run.
    void leavingTheWindowWhileStoppedLetsTheEngineGo_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed") << true;
    }
    void leavingTheWindowWhileStoppedLetsTheEngineGo()
    {
        QFETCH(bool, destroy);
        setTexts();
        dbg().toggleBreakpointAt(Breakpoint::Pane::Xsl, 9);
        dbg().debugRun();
        QVERIFY(dbg().isStopped());
        m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
        if (destroy) {
            m_w.reset();
        } else {
            m_w->close();
            QVERIFY(!dbg().isActive());
        }
        const transform::RunResult r = transform::runStylesheet(
            transform::RunRequest::forTexts(kXml.toUtf8(), kXsl.toUtf8()), {});
        QCOMPARE(r.kind, transform::RunResult::Kind::Output);
        QCOMPARE(r.output, QStringLiteral("<out><i>2</i><i>1</i></out>\n"));
    }
};

QTEST_MAIN(TestDebuggerGui)
#include "test_debugger_gui.moc"
