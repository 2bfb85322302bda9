// The main window driven through its real widgets, with the dialog layer scripted.
#include "FileTestSupport.h"
#include "MainWindowTest.h"
#include "ScriptedDialogs.h"
#include "frmMainTestAccess.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <memory>

using namespace testsupport;

namespace {

// Identity transform: the template matches every attribute and node and copies it, then goes on
// into its attributes and children, so the result repeats the input. Tests can therefore state the
// expected output straight from the XML they put in. The omitted declaration keeps an <?xml ...?>
// line out of that comparison.
const char* const kIdentity =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>\n"
    "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/>"
    "</xsl:copy></xsl:template>\n"
    "</xsl:stylesheet>";

}  // namespace

// Each test puts text into the two panes, fires a menu action or a key, and then reads the result
// window, the change flags or the recorded dialog calls. Qt Test calls the private slots one by
// one, with init() and cleanup() around every function and every data row, so no window state
// passes from one test to the next. A dialog's answer has to be scripted before the action that
// opens it, because the action runs through before trigger() returns. The slots ending in _data
// supply rows to the slot of the same name without that ending, so the two names must be changed
// together.
class TestFrmMain : public MainWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menusAndCaptions();
    void startPlacesAndState();
    void shortcutsReachTheirCommands();
    void translateBothPanesEmpty();
    void translateMessages_data();
    void translateMessages();
    void translateShowsAndReusesResultWindow();
    void translateUsesNodeSetAndExslt();
    void translateRefusesFileWrites();
    void longOutputFillsIn_data();
    void longOutputFillsIn();
    void outputNamesTheSaveEncoding_data();
    void outputNamesTheSaveEncoding();
    void enterKeepsIndentation_data();
    void enterKeepsIndentation();
    void enterIsOneUndoStep();
    void paneTextModel();
    void exitClosesThroughQuestion();
    void filesNamedAtStart();

private:
};

void TestFrmMain::init()
{
    // The tests count on starting state: empty panes, cleared flags and no recorded dialog calls.
    // Several compare calls.size() with exactly 1, which would fail if calls from an earlier test
    // were still there.
    openMainWindow();
}

void TestFrmMain::cleanup()
{
    // A failed QVERIFY or QCOMPARE returns from the test function at once, so closing the window
    // at the end of each test would be skipped on failure. Qt Test runs cleanup() in that case
    // too.
    closeMainWindow();
}

void TestFrmMain::menusAndCaptions()
{
    QCOMPARE(m_w->windowTitle(), QStringLiteral("Tolvane"));
    QVERIFY(!m_w->windowIcon().isNull());
    const QList<QAction*> bar = m_w->menuBar()->actions();
    QCOMPARE(bar.size(), 4);
    QCOMPARE(bar[0]->text(), QStringLiteral("ﾌｧｲﾙ"));
    QCOMPARE(bar[1]->text(), QStringLiteral("変換"));
    QCOMPARE(bar[2]->text(), QStringLiteral("表示"));
    QCOMPARE(bar[3]->text(), QStringLiteral("ヘルプ"));
    QCOMPARE(bar[2]->menu(), controls(*m_w).mnuView);

    QStringList file;
    // Separators are written as "-" so that their places are checked along with the captions. The
    // two lists further down take text() as it is, and there a separator shows up as an empty
    // string.
    for (QAction* a : controls(*m_w).mnuFile->actions())
        file << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(file,
             (QStringList {"XMLを開く", "XMLに名前を付けて保存", "-", "XSLを開く", "XSTを新規作成",
                           "-", "XSLを上書き保存", "XSLに名前をつけて保存", "-",
                           "最近使ったファイル", "-", "破棄した内容を開く…", "-", "終了"}));
    QStringList tran;
    for (QAction* a : controls(*m_w).mnuTran->actions())
        tran << a->text();
    QCOMPARE(tran, (QStringList {"TABを空白に置換", "XSLのテンプレートを読み込み", "XSLを適用", "自動実行",
                                 "整形", "", "デバッグ実行", "トレース付きで実行", "プロファイル付きで実行",
                                 "ブレークポイントの切り替え", "",
                                 "ステップイン", "ステップオーバー", "ステップアウト",
                                 "カーソル行まで実行", "デバッグの停止"}));
    QStringList view;
    for (QAction* a : controls(*m_w).mnuView->actions())
        view << a->text();
    QCOMPARE(view, (QStringList {"パラメータ", "XPath", "テンプレートの一致", "メッセージ",
                                 "ブレークポイント", "呼び出し履歴", "変数", "ウォッチ", "トレース",
                                 "プロファイル"}));
    QCOMPARE(controls(*m_w).mnuXSLSave[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(controls(*m_w).mnuTranslate->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
    QCOMPARE(controls(*m_w).cmdInsert->text(), QStringLiteral("挿入"));
    QVERIFY(!controls(*m_w).cmbXSL->isEditable());
}

void TestFrmMain::startPlacesAndState()
{
    QVERIFY(m_w->mstrXMLPath.isEmpty());
    QVERIFY(m_w->mstrXSLPath.isEmpty());
    QVERIFY(!m_w->mblnXMLChanged);
    QVERIFY(!m_w->mblnXSLChanged);
    QVERIFY(!m_w->mblnSplitterMoving);
    QVERIFY(m_w->mstrKeywordXML.size() >= 201);
    QVERIFY(m_w->mstrKeywordXML[0].isEmpty());
    QCOMPARE(controls(*m_w).cmbXSL->itemText(0), QString());
    QVERIFY(controls(*m_w).txtXML->text().isEmpty());
    QVERIFY(controls(*m_w).txtXSL->text().isEmpty());
    QVERIFY(!controls(*m_w).picSplitter->isVisible());
    QVERIFY(!controls(*m_w).tmrActiveCheck->isActive());
    QCOMPARE(controls(*m_w).tmrActiveCheck->interval(), 500);
    // The working directory is expected to be the program folder. currentPath() gives a path with
    // symbolic links resolved, so the other side is made canonical as well; otherwise a linked
    // folder would compare unequal.
    QCOMPARE(QDir::currentPath(), QDir(m_w->programFolder()).canonicalPath());

    // Laid out around the handle's start place 3180; twips fixed by the window's dpi.
    QCOMPARE(controls(*m_w).txtXML->width(), m_w->twipsToPx(3180));
    QCOMPARE(controls(*m_w).imgSplitter->x(), m_w->twipsToPx(3180));
    // The right-hand frame starts 40 twips after the handle's left edge, 3220 against 3180. Moving
    // the start place means changing both numbers.
    QCOMPARE(controls(*m_w).fraBase->x(), m_w->twipsToPx(3220));
    QCOMPARE(controls(*m_w).txtXSL->y(), m_w->twipsToPx(1920));
    QCOMPARE(controls(*m_w).txtDescription->y(), m_w->twipsToPx(360));
    QCOMPARE(
        controls(*m_w).cmdInsert->geometry(),
        QRect(m_w->twipsToPx(3420), m_w->twipsToPx(30), m_w->twipsToPx(615), m_w->twipsToPx(255)));
    QVERIFY(controls(*m_w).txtXML->font().families().contains(QStringLiteral("IPAGothic")));
}

void TestFrmMain::shortcutsReachTheirCommands()
{
    // Ctrl+G with both panes empty shows the parse message: the shortcut is live.
    m_dialogs->expectInformation();
    controls(*m_w).txtXML->setFocus();
    // The key goes to the window and not to the action, so this fails if the shortcut is lost even
    // though the menu entry still works.
    QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QVERIFY(m_dialogs->calls[0].text.startsWith(QStringLiteral("XMLが読み込めません。")));
}

void TestFrmMain::translateBothPanesEmpty()
{
    // Scripted before the trigger, since the message is shown and answered inside it.
    m_dialogs->expectInformation();
    controls(*m_w).mnuTranslate->trigger();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    const auto& c = m_dialogs->calls[0];
    QCOMPARE(c.title, QStringLiteral("Tolvane"));
    // Both failures are gathered into one message: a heading and a detail line for the XML, then
    // the same pair for the XSL, joined by CR LF without a break at the end, which makes four
    // parts. The detail wording comes from the parser, so only its line and column ending is
    // matched.
    const QStringList lines = c.text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("XMLが読み込めません。"));
    QVERIFY(lines[1].contains(QRegularExpression(QStringLiteral("^.+ \\d+行 \\d+文字目$"))));
    QCOMPARE(lines[2], QStringLiteral("XSLが読み込めません。"));
    QVERIFY(lines[3].contains(QRegularExpression(QStringLiteral("^.+ \\d+行 \\d+文字目$"))));
    QVERIFY(!m_w->existingResultWindow());
}

void TestFrmMain::translateMessages_data()
{
    QTest::addColumn<QString>("xmlText");
    QTest::addColumn<QString>("xslText");
    QTest::addColumn<QString>("expectedPattern");

    const QString ok = QStringLiteral("<a/>");
    QTest::newRow("only xsl fails")
        << ok << QStringLiteral("<x")
        << QStringLiteral("^XSLが読み込めません。\r\n.+ 1行 \\d+文字目$");
    // The wrong end tag </c> stands on the third line. The row expects 3, so each CR LF must count
    // as one line break and not as two.
    QTest::newRow("only xml fails, line 3")
        << QStringLiteral("<a>\r\n<b>\r\n</c>") << QString::fromUtf8(kIdentity)
        << QStringLiteral("^XMLが読み込めません。\r\n.+ 3行 \\d+文字目$");
    // <html/> is well-formed XML and loads, but it cannot be used as a stylesheet. The negative
    // lookahead requires a message that starts with neither of the two load-failure headings.
    QTest::newRow("not a stylesheet")
        << ok << QStringLiteral("<html/>") << QStringLiteral("^(?!XML|XSL).+");
    QTest::newRow("terminating message")
        << ok
        << QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                          "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">止めます"
                          "</xsl:message></xsl:template></xsl:stylesheet>")
        << QStringLiteral("止めます");
}

void TestFrmMain::translateMessages()
{
    QFETCH(QString, xmlText);
    QFETCH(QString, xslText);
    QFETCH(QString, expectedPattern);
    controls(*m_w).txtXML->setText(xmlText);
    controls(*m_w).txtXSL->setText(xslText);
    // Filling the panes counts as a change, so the flags are cleared here. Only then does the
    // check at the end show that a failed run leaves them alone.
    m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
    m_dialogs->expectInformation();
    controls(*m_w).mnuTranslate->trigger();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    const QString text = m_dialogs->calls[0].text;
    // The dot has to match line breaks as well, because a parser's text may itself run over more
    // than one line before the line and column part.
    QVERIFY2(text.contains(QRegularExpression(expectedPattern,
                                              QRegularExpression::DotMatchesEverythingOption)),
             qPrintable(text));
    QVERIFY(!text.endsWith(QLatin1String("\r\n")));
    QVERIFY(!m_w->existingResultWindow());
    QVERIFY(!m_w->mblnXMLChanged && !m_w->mblnXSLChanged);
}

void TestFrmMain::translateShowsAndReusesResultWindow()
{
    controls(*m_w).txtXML->setText(QStringLiteral("<root>\r\n  <名前>日本語</名前>\r\n</root>"));
    controls(*m_w).txtXSL->setText(QString::fromUtf8(kIdentity));
    // The two flags get different values on purpose: a run that cleared both or set both would be
    // caught by one of the checks below.
    m_w->mblnXMLChanged = false;
    m_w->mblnXSLChanged = true;
    controls(*m_w).mnuTranslate->trigger();
    frmDebug* r = m_w->existingResultWindow();
    QVERIFY(r);
    QVERIFY(r->isVisible());
    QCOMPARE(r->windowTitle(), QStringLiteral("出力結果"));
    // The whitespace between the elements comes through the identity transform unchanged, and the
    // XML output ends with one more line break, shown as CR LF like the others.
    QCOMPARE(r->txtResult->text(),
             QStringLiteral("<root>\r\n  <名前>日本語</名前>\r\n</root>\r\n"));
    // Neither flag is touched.
    QVERIFY(!m_w->mblnXMLChanged);
    QVERIFY(m_w->mblnXSLChanged);

    // Again: the same window, its text replaced, also what the user typed there.
    r->txtResult->setText(QStringLiteral("user typed"));
    controls(*m_w).txtXML->setText(QStringLiteral("<b/>"));
    controls(*m_w).mnuTranslate->trigger();
    QCOMPARE(m_w->existingResultWindow(), r);
    QCOMPARE(r->txtResult->text(), QStringLiteral("<b/>\r\n"));

    // Closed by the user: the next application creates it again.
    r->close();
    // The window does not have to be gone as soon as close() returns, so this keeps the event loop
    // running until it is. From here on r may point to a deleted window and must not be used.
    QTRY_VERIFY(!m_w->existingResultWindow());
    controls(*m_w).mnuTranslate->trigger();
    QVERIFY(m_w->existingResultWindow());
    QVERIFY(m_w->existingResultWindow()->isVisible());
}

void TestFrmMain::translateUsesNodeSetAndExslt()
{
    controls(*m_w).txtXML->setText(QStringLiteral("<r><v>3</v><v>7</v></r>"));
    // In XSLT 1.0 a variable with element content is a result tree fragment, which a path cannot
    // step into; node-set() turns it into nodes. Here $t holds two i elements, so the count is 2,
    // and math:max over 3 and 7 gives 7. With the literal comma between them the result is "2,7".
    controls(*m_w).txtXSL->setText(QStringLiteral(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\""
        " xmlns:msxsl=\"urn:schemas-microsoft-com:xslt\" xmlns:math=\"http://exslt.org/math\">"
        "<xsl:output method=\"text\"/>"
        "<xsl:variable name=\"t\"><i>a</i><i>b</i></xsl:variable>"
        "<xsl:template match=\"/\"><xsl:value-of select=\"count(msxsl:node-set($t)/i)\"/>,"
        "<xsl:value-of select=\"math:max(//v)\"/></xsl:template></xsl:stylesheet>"));
    controls(*m_w).mnuTranslate->trigger();
    QVERIFY(m_w->existingResultWindow());
    // With the text output method no line break is added at the end, unlike the XML results in the
    // other tests.
    QCOMPARE(m_w->existingResultWindow()->txtResult->text(), QStringLiteral("2,7"));
}

void TestFrmMain::translateRefusesFileWrites()
{
    const QString target = m_dir->filePath(QStringLiteral("written.txt"));
    controls(*m_w).txtXML->setText(QStringLiteral("<a/>"));
    // exsl:document asks the processor to write a second output file during the run. The run is
    // expected to end in a message, with neither the file nor a result window, so a partly
    // finished result is not shown either.
    controls(*m_w).txtXSL->setText(
        QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\""
            " xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
            "<xsl:template match=\"/\"><exsl:document href=\"%1\">x</exsl:document>"
            "</xsl:template></xsl:stylesheet>")
            .arg(target));
    m_dialogs->expectInformation();
    controls(*m_w).mnuTranslate->trigger();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QVERIFY(!m_dialogs->calls[0].text.isEmpty());
    QVERIFY(!QFile::exists(target));
    QVERIFY(!m_w->existingResultWindow());
}

void TestFrmMain::longOutputFillsIn_data()
{
    // What the user does while the start of a long output is shown and the rest still fills in.
    QTest::addColumn<QString>("action");
    // These names are compared as strings in longOutputFillsIn(). A name without a branch there
    // would still pass, having checked only the part common to all rows.
    for (const char* a : {"wait", "read", "save", "select all and copy", "type at the end",
                          "move about", "apply again", "close the window"})
        QTest::newRow(a) << QString::fromLatin1(a);
}

void TestFrmMain::longOutputFillsIn()
{
    QFETCH(QString, action);
    QString xml = QStringLiteral("<r>\r\n");
    for (int i = 0; i < 12000; ++i)
        xml += QStringLiteral("  <i n=\"%1\">出力の%1行目</i>\r\n").arg(i);
    xml += QStringLiteral("</r>");
    const QString whole = xml + QStringLiteral("\r\n");
    // The text has to be longer than two chunks. A shorter one could be complete after the first
    // piece or the next, and the checks made while filling would have nothing to look at.
    QVERIFY(whole.size() > 2 * TextPane::kFillChunk);
    controls(*m_w).txtXML->setText(xml);
    controls(*m_w).txtXSL->setText(QString::fromUtf8(kIdentity));
    controls(*m_w).mnuTranslate->trigger();

    frmDebug* r = m_w->existingResultWindow();
    QVERIFY(r);
    TextPane* p = r->txtResult;
    // The start is there at once, in whole lines; the rest comes from the event loop.
    QVERIFY(p->isFilling());
    // The shown part is read with shownUtf8() because text() completes the filling, as the "read"
    // row checks, and the half-filled state would be gone.
    const QString start = QString::fromUtf8(p->shownUtf8());
    QVERIFY(start.size() <= TextPane::kFillChunk);
    QVERIFY(start.endsWith(QLatin1Char('\n')));
    // shownUtf8() gives line breaks as a single LF while the expected text has CR LF, so the
    // breaks are brought to one form before comparing.
    QVERIFY(QString(whole)
                .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                .startsWith(start));

    if (action == "wait") {
        QTRY_VERIFY(!p->isFilling());
        QVERIFY(p->SendScintilla(QsciScintillaBase::SCI_GETENDATLASTLINE));  // the scroll bars are the pane's own again
        // The shown form has one character less for each line break, so the CR count is taken off
        // the expected length.
        QCOMPARE(QString::fromUtf8(p->shownUtf8()).size(), whole.size() - whole.count(QLatin1Char('\r')));
        QCOMPARE(p->text(), whole);
        // The output is not an undo step, the user's own typing afterwards is.
        QVERIFY(!p->isUndoAvailable());
        QTest::keyClicks(p, QStringLiteral("x"));
        // The caret is still at the start after filling, so the typed x lands before the text.
        // Undo must then remove the x alone and leave the output whole.
        QCOMPARE(p->text(), QStringLiteral("x") + whole);
        QTest::keyClick(p, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(p->text(), whole);
    } else if (action == "read") {
        // No event loop runs between the checks above and this call, so text() itself has to bring
        // in the rest before it returns. A caller never gets a shortened text.
        QCOMPARE(p->text(), whole);
        QVERIFY(!p->isFilling());
    } else if (action == "save") {
        const QString path = m_dir->filePath(QStringLiteral("out.html"));
        m_dialogs->answerFile(path);
        r->mnuSave->trigger();
        // The file gets a line break after the text, as every saved result does.
        QCOMPARE(testsupport::readBytes(path), (whole + QLatin1String("\r\n")).toUtf8());
    } else if (action == "select all and copy") {
        QTest::keyClick(p, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(p, Qt::Key_C, Qt::ControlModifier);
        // The selection must cover the whole output and not just the part shown when the keys were
        // pressed. Copied text carries LF breaks, hence the replacement.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString(whole).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    } else if (action == "type at the end") {
        QTest::keyClick(p, Qt::Key_End, Qt::ControlModifier);
        testsupport::typeText(p, QStringLiteral("末尾"));
        QCOMPARE(p->text(), whole + QStringLiteral("末尾"));
    } else if (action == "move about") {
        // Moving about in what is there does not wait for the rest; Ctrl+End goes to the end.
        for (Qt::Key k : {Qt::Key_PageDown, Qt::Key_Down, Qt::Key_End, Qt::Key_Home})
            QTest::keyClick(p, k);
        QTest::keyClick(p, Qt::Key_Down, Qt::ShiftModifier);
        QVERIFY(p->isFilling());
        QTest::keyClick(p, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(!p->isFilling());
        // selStart() counts a CR LF as two, so the end of the text is whole.size() and not the
        // shorter length of the stored form.
        QCOMPARE(p->selStart(), whole.size());
    } else if (action == "apply again") {
        controls(*m_w).txtXML->setText(QStringLiteral("<b/>"));
        controls(*m_w).mnuTranslate->trigger();
        QCOMPARE(m_w->existingResultWindow(), r);
        QVERIFY(!p->isFilling());
        QTest::qWait(50);  // nothing of the former output comes in later
        QCOMPARE(p->text(), QStringLiteral("<b/>\r\n"));
        // The same without an event loop between the two (Ctrl+G waits in one).
        p->setTextWithoutUndo(whole);
        p->setTextWithoutUndo(QStringLiteral("<c/>"));
        QTest::qWait(50);
        QCOMPARE(p->text(), QStringLiteral("<c/>"));
        QVERIFY(p->SendScintilla(QsciScintillaBase::SCI_GETENDATLASTLINE));
    } else if (action == "close the window") {
        // The window goes away with filling still under way. The next run must create a new one
        // and fill it completely, so the output is compared in full and not only checked for being
        // there.
        r->close();
        QTRY_VERIFY(!m_w->existingResultWindow());
        controls(*m_w).mnuTranslate->trigger();
        QVERIFY(m_w->existingResultWindow());
        QCOMPARE(m_w->existingResultWindow()->txtResult->text(), whole);
    }
}

void TestFrmMain::outputNamesTheSaveEncoding_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("expected");
    QTest::newRow("xml") << QStringLiteral("xml")
                         << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    QTest::newRow("html") << QStringLiteral("html") << QStringLiteral("charset=UTF-8");
}

void TestFrmMain::outputNamesTheSaveEncoding()
{
    // The tests run in a UTF-8 locale, so a saved result is UTF-8 whatever the stylesheet says.
    QFETCH(QString, method);
    QFETCH(QString, expected);
    controls(*m_w).txtXML->setText(QStringLiteral("<a>日本</a>"));
    controls(*m_w).txtXSL->setText(
        QStringLiteral(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:output method=\"%1\" encoding=\"Shift_JIS\"/>"
            "<xsl:template match=\"/\"><html><head><title>t</title></head><body>"
            "<xsl:value-of select=\"a\"/></body></html></xsl:template></xsl:stylesheet>")
            .arg(method));
    controls(*m_w).mnuTranslate->trigger();
    QVERIFY(m_w->existingResultWindow());
    const QString out = m_w->existingResultWindow()->txtResult->text();
    QVERIFY2(out.contains(expected), qPrintable(out));
    QVERIFY(!out.contains(QLatin1String("Shift_JIS")));
    QVERIFY(out.contains(QStringLiteral("日本")));
}

void TestFrmMain::enterKeepsIndentation_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caretAfter");

    // Positions count CR LF as two: 1 + 2 + 4 + 1 puts the caret at 8, the end of the text. Enter
    // adds a break and the four spaces, so it ends at 8 + 2 + 4 = 14. The next row copies a tab
    // and two spaces as they are: 4 + 2 + 3 = 9.
    QTest::newRow("four spaces, line end")
        << QStringLiteral("a\r\n    b") << 8 << QStringLiteral("a\r\n    b\r\n    ") << 14;
    QTest::newRow("tab and two spaces")
        << QStringLiteral("\t  x") << 4 << QStringLiteral("\t  x\r\n\t  ") << 9;
    // The break goes in before the text but the caret stays at 0, in front of the new empty line.
    // It does not move down with the text as in the other rows.
    QTest::newRow("position 0") << QStringLiteral("  x") << 0 << QStringLiteral("\r\n  x") << 0;
    // The caret is at 3, before the two spaces of the second line. Nothing to its left on that
    // line is indentation, so only a break is added and the caret moves to 5; the old spaces stay
    // with the b.
    QTest::newRow("start of second line")
        << QStringLiteral("a\r\n  b") << 3 << QStringLiteral("a\r\n\r\n  b") << 5;
}

void TestFrmMain::enterKeepsIndentation()
{
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(QString, after);
    QFETCH(int, caretAfter);
    for (TextPane* pane : {controls(*m_w).txtXML, controls(*m_w).txtXSL}) {
        pane->setText(before);
        pane->setSelStart(caret);
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_Return);
        QCOMPARE(pane->text(), after);
        QCOMPARE(pane->selStart(), qsizetype(caretAfter));
        // Keypad Enter and Shift+Enter end a line the same way.
        pane->setText(before);
        pane->setSelStart(caret);
        // The keypad key has its own key code, Key_Enter, so handling Key_Return alone would miss
        // it.
        QTest::keyClick(pane, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(pane->text(), after);
        pane->setText(before);
        pane->setSelStart(caret);
        QTest::keyClick(pane, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(pane->text(), after);
    }
    QVERIFY(m_w->mblnXMLChanged);
    QVERIFY(m_w->mblnXSLChanged);
}

void TestFrmMain::enterIsOneUndoStep()
{
    TextPane* pane = controls(*m_w).txtXSL;
    pane->setFocus();
    typeText(pane, QStringLiteral("  ab"));
    QTest::keyClick(pane, Qt::Key_Return);
    typeText(pane, QStringLiteral("c"));
    QCOMPARE(pane->text(), QStringLiteral("  ab\r\n  c"));
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    // One undo took back only the c. The next must remove the break and the two copied spaces
    // together, not stop at a line break without its indentation.
    QCOMPARE(pane->text(), QStringLiteral("  ab\r\n  "));
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane->text(), QStringLiteral("  ab"));
    // The typing before it is still in the history.
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    // How many characters one undo takes from the typing is left open; the text only has to be
    // shorter than the four characters of "  ab".
    QVERIFY(pane->text().size() < 4);
}

void TestFrmMain::paneTextModel()
{
    TextPane* pane = controls(*m_w).txtXML;
    bool changed = false;
    connect(pane, &TextPane::changed, this, [&] { changed = true; });
    pane->setText(QStringLiteral("a\nb\rc\r\nd"));
    QCOMPARE(pane->text(), QStringLiteral("a\r\nb\r\nc\r\nd"));
    QCOMPARE(pane->selStart(), qsizetype(0));
    QVERIFY(changed);
    // Setting the same text again still tells of a change.
    changed = false;
    pane->setText(pane->text());
    QVERIFY(changed);
    // SelStart counts a line break as two.
    pane->setSelStart(6);
    QCOMPARE(pane->selStart(), qsizetype(6));
    // In "a\r\nb\r\nc\r\nd" position 6 is just before c. The editor stores each break as one byte,
    // so its own position there is 4: a, LF, b, LF.
    QCOMPARE(int(pane->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)), 4);
    // Non-breaking space and Japanese text read back unchanged.
    pane->setText(QStringLiteral("x\u00a0y 日本"));
    QCOMPARE(pane->text(), QStringLiteral("x\u00a0y 日本"));
    QCOMPARE(pane->textUtf8(), QStringLiteral("x\u00a0y 日本").toUtf8());
    // The UTF-8 form follows every change: typing, undo, redo, a command's edit.
    QTest::keyClick(pane, Qt::Key_End, Qt::ControlModifier);
    testsupport::typeText(pane, QStringLiteral("語"));
    QCOMPARE(pane->textUtf8(), QStringLiteral("x\u00a0y 日本語").toUtf8());
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane->textUtf8(), QStringLiteral("x\u00a0y 日本").toUtf8());
    QTest::keyClick(pane, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(pane->textUtf8(), QStringLiteral("x\u00a0y 日本語").toUtf8());
    pane->setSelStart(1);
    // The caret is right after x, at the start of a line without indentation, so only the break
    // goes in. textUtf8() gives it as a single LF, where text() would give CR LF.
    m_w->InsertIndentedNewLine(pane);
    QCOMPARE(pane->textUtf8(), QStringLiteral("x\n\u00a0y 日本語").toUtf8());
    // Past position 32,767 and past 32,768 lines.
    QString big;
    for (int i = 0; i < 40000; ++i)
        big += QStringLiteral("line\r\n");
    pane->setText(big);
    // The last six characters are the final "line\r\n", so the caret goes to 240000 - 6 = 239994,
    // the start of the last filled line.
    pane->setSelStart(big.size() - 6);
    QCOMPARE(pane->selStart(), big.size() - 6);
    QCOMPARE(pane->length(), big.size());
    // A big text given as UTF-8 replaces the whole at once: positions still count UTF-16
    // units (a surrogate pair two), any break becomes CR LF, and one undo brings back the old.
    QString wide;
    for (int i = 0; i < 20000; ++i)
        wide += QStringLiteral("日本😀語\r\n");
    wide += QStringLiteral("end\rlast\u2028x\n");
    pane->setTextUtf8(wide.toUtf8());
    // The expected text is built in two passes. Every kind of break, U+2028 included, first
    // becomes LF, and then each LF becomes CR LF. Replacing CR LF before the lone CR keeps one
    // break from turning into two.
    QString shown = wide;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    shown.replace(QChar(0x2028), u'\n').replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QCOMPARE(pane->text(), shown);
    QCOMPARE(pane->length(), shown.size());
    QCOMPARE(pane->selStart(), qsizetype(0));
    // Each of the 20000 lines takes 7 UTF-16 units, the emoji counting two, but 14 bytes in the
    // editor: 3 + 3 + 4 + 3 and one for the break. The place after the last 語 is thus 139998 here
    // and 279999 in the editor.
    const qsizetype nearEnd = shown.lastIndexOf(QStringLiteral("語")) + 1;
    pane->setSelStart(nearEnd);
    QCOMPARE(pane->selStart(), nearEnd);
    QCOMPARE(pane->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS),
             long(shown.left(nearEnd).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8().size()));
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane->text(), big);
}

void TestFrmMain::exitClosesThroughQuestion()
{
    // Unchanged: Exit closes at once.
    controls(*m_w).mnuFormClose->trigger();
    QVERIFY(!m_w->isVisible());
    // Closing leaves the window object alive, so the same one can be shown again for the second
    // half.
    m_w->show();
    // Changed: Exit asks; Cancel keeps the window and the text.
    controls(*m_w).txtXML->setText(QStringLiteral("<a/>"));
    m_dialogs->answerOkCancel(false);
    controls(*m_w).mnuFormClose->trigger();
    QVERIFY(m_w->isVisible());
    QCOMPARE(m_dialogs->calls.back().text,
             QStringLiteral("テキストが変更されています。終了してよろしいですか？"));
    QCOMPARE(controls(*m_w).txtXML->text(), QStringLiteral("<a/>"));
    m_dialogs->answerOkCancel(true);
    controls(*m_w).mnuFormClose->trigger();
    QVERIFY(!m_w->isVisible());
}

void TestFrmMain::filesNamedAtStart()
{
    const QString xmlPath = m_dir->filePath(QStringLiteral("a.xml"));
    // The upper-case extension is deliberate: the file must still be sent to the XSL pane.
    const QString xslPath = m_dir->filePath(QStringLiteral("b.XSLT"));
    for (const auto& [path, text] : {std::pair {xmlPath, QByteArray("<a>x</a>")},
                                     std::pair {xslPath, QByteArray(kIdentity)}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file is closed, and what was written flushed, when f goes out of scope at the end of
        // each pass. That has to happen before openFiles() reads it.
        f.write(text);
    }
    m_w->openFiles({xmlPath, xslPath});
    // The file has no line break at its end, yet the pane shows one CR LF after the text. Loading
    // adds it, and the flags checked below must still say unchanged.
    QCOMPARE(controls(*m_w).txtXML->text(), QStringLiteral("<a>x</a>\r\n"));
    QVERIFY(controls(*m_w).txtXSL->text().startsWith(QStringLiteral("<xsl:stylesheet")));
    QCOMPARE(m_w->mstrXMLPath, xmlPath);
    QCOMPARE(m_w->mstrXSLPath, xslPath);
    QVERIFY(!m_w->mblnXMLChanged && !m_w->mblnXSLChanged);
    // A file that cannot be read says so, as the open command does.
    m_dialogs->expectInformation();
    m_w->openFiles({m_dir->filePath(QStringLiteral("missing.xml"))});
    QVERIFY(m_dialogs->calls.back().text.startsWith(
        QStringLiteral("ファイルの読み込みに失敗しました。")));
    // The failed read must leave the earlier path in place, so the pane's text and the path it
    // belongs to still match.
    QCOMPARE(m_w->mstrXMLPath, xmlPath);
}

// The class with Q_OBJECT is defined in a .cpp file, so the code generated by moc must be included
// by this same file, after the class. Without the include below, the class's meta-object would be
// missing at link time.
TOLVANE_GUI_TEST_MAIN(TestFrmMain)

#include "test_frmmain.moc"
