// The messages panel: what each kind of failure lists, where a row leads, marks in the panes.
#include "MainWindowTest.h"
#include "ScriptedDialogs.h"
#include "core/transform/ApplyStylesheet.h"
#include "frmMainTestAccess.h"
#include "gui/main/MessagePanel.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"
#include "gui/result/ResultPreview.h"
#include "gui/result/frmDebug.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

using namespace testsupport;

namespace {

// A message that only points at a place.
MessageRow placeIn(MessageRow::Target target, qsizetype line, qsizetype column)
{
    // Leaves the kind at its default; the tests use such a row as an argument of goToMessage, for
    // its target, line and column.
    MessageRow row;
    row.target = target;
    row.line = line;
    row.column = column;
    row.text = QStringLiteral("x");
    return row;
}

}  // namespace

namespace {

QString stylesheet(const QString& body)
{
    return QStringLiteral("<xsl:stylesheet version=\"1.0\"\n"
                          " xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
                          "<xsl:output method=\"text\"/>\n%1\n</xsl:stylesheet>")
        .arg(body);
}

// "kind|target|line|column|text", one per row of the panel.
QStringList shownRows(const MessageModel* model)
{
    // Reads the cells through the model as a view would. A cell without a value becomes empty
    // text, so a row without a column shows two bars side by side, as in "XSL|5||hello".
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < MessageModel::ColumnCount; ++c)
            cells << model->data(model->index(r, c)).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Line and column (1-based, as the boxes count) of a pane's caret.
QPair<qsizetype, qsizetype> caretPlace(TextPane* pane)
{
    const QString before = pane->text().left(pane->selStart());
    const qsizetype lineStart = before.lastIndexOf(QLatin1String("\r\n"));
    return {before.count(QLatin1String("\r\n")) + 1,
            before.size() - (lineStart < 0 ? 0 : lineStart + 2) + 1};
}

// The margin's marker bits of a pane line: error and warning.
constexpr unsigned kErrorBit = 0x2, kWarningBit = 0x4, kMarkBits = kErrorBit | kWarningBit;

// The marked lines of a pane, 1-based.
QList<qsizetype> markedLines(TextPane* pane)
{
    QList<qsizetype> lines;
    for (int line = 0; line < pane->lines(); ++line)
        if (pane->markersAtLine(line) & kMarkBits)
            lines << line + 1;
    return lines;
}

}  // namespace

// Most tests run a stylesheet through translate and then read the panel's model, the pane's marks
// or the caret. Each test and each data row has a main window of its own, so counts of rows and
// dialogs start from nothing.
class TestMessages : public MainWindowTest {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { openMainWindow(); }
    void cleanup() { closeMainWindow(); }

    void rowsPerFailure_data();
    void rowsPerFailure();
    void doubleClickPutsTheCaretThere();
    void parseFailureBoxLeavesTheCaretAtTheError();
    void marksFollowTheRowsAndGoWhenEdited();
    void keptDocumentListsTheSameRows();
    void refusedRequestsOfThePreview();
    void longTextIsCutForDisplayButCopiedWhole();
    void lineBeyondTheEndGoesToTheLastLine();
    void manyMessagesAreSummarised();

private:
    // Sets both panes and runs the transformation by its key. The callers read the model as soon
    // as this returns, so the run has to be finished within the key press.
    void translate(const QString& xml, const QString& xsl, bool box)
    {
        controls(*m_w).txtXML->setText(xml);
        controls(*m_w).txtXSL->setText(xsl);
        // An information box has to be announced before the key, because it opens during the run.
        if (box)
            m_dialogs->expectInformation();
        QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    }
    const MessageModel* model() const { return controls(*m_w).dockMessages->model(); }
};

void TestMessages::rowsPerFailure_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("xsl");
    QTest::addColumn<QString>("included");  // inc.xsl beside the stylesheet's file
    QTest::addColumn<bool>("box");
    QTest::addColumn<QStringList>("rows");

    const QString ok = QStringLiteral("<r/>");
    QTest::newRow("xml error after a warning")
        << QStringLiteral("<?xml version=\"1.1\"?>\n<r>\n<a:b/>\n<c>\n</r>")
        << stylesheet(QString()) << QString() << true
        << QStringList {"警告|XML|1|20|Unsupported version '1.1'",
                        "エラー|XML|3|5|Namespace prefix a on b is not defined",
                        "エラー|XML|5|5|Opening and ending tag mismatch: c line 4 and r"};
    // The first error does not end the compilation, so both are listed. Rows from the stylesheet
    // have no column, and that cell stays empty.
    QTest::newRow("two compile errors")
        << ok
        << stylesheet(QStringLiteral("<xsl:template match=\"/\">\n<xsl:value-of/>\n"
                                     "<xsl:value-of/>\n</xsl:template>"))
        << QString() << true
        << QStringList {"エラー|XSL|5||element value-of: xsl:value-of : select is missing",
                        "エラー|XSL|6||element value-of: xsl:value-of : select is missing"};
    // A single mistake yields three messages with the same line, and they are listed separately,
    // not merged.
    QTest::newRow("undefined variable")
        << ok
        << stylesheet(QStringLiteral("<xsl:template match=\"/\">\n<xsl:value-of select=\"$v\"/>\n"
                                     "</xsl:template>"))
        << QString() << true
        << QStringList {"エラー|XSL|5||element value-of: Variable 'v' has not been declared.",
                        "エラー|XSL|5||element value-of: Undefined variable",
                        "エラー|XSL|5||element value-of: XPath evaluation returned no result."};
    // The run goes on after such a message, so it is listed but no box appears.
    QTest::newRow("non-terminating message")
        << ok
        << stylesheet(QStringLiteral("<xsl:template match=\"/\">\n<xsl:message>hello</xsl:message>"
                                     "x</xsl:template>"))
        << QString() << false << QStringList {"メッセージ|XSL|5||hello"};
    // The message keeps its own row, and the stop it causes adds an error row for the same line.
    QTest::newRow("terminating message")
        << ok
        << stylesheet(QStringLiteral("<xsl:template match=\"/\">\n"
                                     "<xsl:message terminate=\"yes\">stop here</xsl:message>\n"
                                     "</xsl:template>"))
        << QString() << true
        << QStringList {"メッセージ|XSL|5||stop here",
                        "エラー|XSL|5||xsl:message terminate=\"yes\""};
    // The second cell names the included file in place of XSL, and the line counts within that
    // file.
    QTest::newRow("error in an included file")
        << ok << stylesheet(QStringLiteral("<xsl:include href=\"inc.xsl\"/>"))
        << stylesheet(QStringLiteral("<xsl:template match=\"/\">\n<xsl:value-of/>\n"
                                     "</xsl:template>"))
        << true
        << QStringList {"エラー|inc.xsl|5||element value-of: xsl:value-of : select is missing"};
}

void TestMessages::rowsPerFailure()
{
    QFETCH(QString, xml);
    QFETCH(QString, xsl);
    QFETCH(QString, included);
    QFETCH(bool, box);
    QFETCH(QStringList, rows);
    // The block ends before the run: the local QFile writes out its buffer and closes there, so
    // the engine finds the complete file.
    if (!included.isEmpty()) {
        QFile inc(m_dir->filePath(QStringLiteral("inc.xsl")));
        QVERIFY(inc.open(QIODevice::WriteOnly));
        inc.write(included.toUtf8());
        // Gives the stylesheet text a place on disk for the relative href to start from. No
        // main.xsl is written; the path alone is needed.
        m_w->mstrXSLPath = m_dir->filePath(QStringLiteral("main.xsl"));
    }
    translate(xml, xsl, box);
    const QStringList shown = shownRows(model());
    // A failed comparison of lists names the first difference only, so the full list is printed
    // beforehand.
    if (shown != rows)
        qWarning().noquote() << shown.join(QLatin1String("\n"));
    QCOMPARE(shown, rows);
    // One box per failed run, however many rows it lists.
    if (box)
        QCOMPARE(m_dialogs->calls.size(), size_t(1));
}

void TestMessages::doubleClickPutsTheCaretThere()
{
    // Row 2 names XML line 3, column 5 (counted in UTF-16 units after the Japanese text).
    translate(QStringLiteral("<?xml version=\"1.1\"?>\n<r>\n日本<a:b/>\n<c>\n</r>"),
              stylesheet(QString()), true);
    // The panel has to be visible and laid out, or visualRect would give no usable place to click.
    controls(*m_w).dockMessages->show();
    MessageView* view = controls(*m_w).dockMessages->view();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    const QModelIndex row = model()->index(1, MessageModel::TextColumn);
    // The same error after no text is at column 5. The two Japanese characters add one each, which
    // makes 7; counted in UTF-8 bytes it would be 11.
    QCOMPARE(model()->data(model()->index(1, MessageModel::ColumnColumn)).toString(),
             QStringLiteral("7"));
    const QPoint at = view->visualRect(row).center();
    // Sent to the viewport, which is where an item view receives its mouse events.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(caretPlace(controls(*m_w).txtXML), (QPair<qsizetype, qsizetype>(3, 7)));
    // Focus may arrive a little after the click, so this one waits.
    QTRY_VERIFY(controls(*m_w).txtXML->hasFocus());

    // Enter on the first row, F8 to the third from the pane.
    view->setFocus();
    view->setCurrentIndex(model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(caretPlace(controls(*m_w).txtXML), (QPair<qsizetype, qsizetype>(1, 20)));
    // Steps from the current row, the first: two presses lead to the third, and Shift+F8 then goes
    // back to the second. The keys go to the pane, so stepping works without the panel having
    // focus.
    QTest::keyClick(controls(*m_w).txtXML, Qt::Key_F8);
    QTest::keyClick(controls(*m_w).txtXML, Qt::Key_F8);
    QCOMPARE(caretPlace(controls(*m_w).txtXML), (QPair<qsizetype, qsizetype>(5, 5)));
    QTest::keyClick(controls(*m_w).txtXML, Qt::Key_F8, Qt::ShiftModifier);
    QCOMPARE(caretPlace(controls(*m_w).txtXML), (QPair<qsizetype, qsizetype>(3, 7)));
}

void TestMessages::parseFailureBoxLeavesTheCaretAtTheError()
{
    // The XML parses; the stylesheet's first error is on line 2, column 1.
    translate(QStringLiteral("<r/>"), QStringLiteral("<a>\n</b>"), true);
    QVERIFY(m_dialogs->calls[0].text.contains(QStringLiteral("2行 ")));
    // An error in the stylesheet puts caret and focus into the XSL pane, although the XML pane is
    // filled as well.
    QCOMPARE(caretPlace(controls(*m_w).txtXSL).first, qsizetype(2));
    QVERIFY(controls(*m_w).txtXSL->hasFocus());
}

void TestMessages::marksFollowTheRowsAndGoWhenEdited()
{
    translate(QStringLiteral("<?xml version=\"1.1\"?>\n<r>\n<a:b/>\n<c>\n</r>"),
              stylesheet(QString()), true);
    TextPane* pane = controls(*m_w).txtXML;
    QCOMPARE(markedLines(pane), (QList<qsizetype> {1, 3, 5}));
    QCOMPARE(pane->markersAtLine(0) & kMarkBits, kWarningBit);
    QCOMPARE(pane->markersAtLine(2) & kMarkBits, kErrorBit);
    QCOMPARE(pane->markTooltip(2), QStringLiteral("Namespace prefix a on b is not defined"));

    // Typing anywhere in the pane takes its marks away: the edit may have mended what any of
    // them points at.
    m_w->goToMessage(placeIn(MessageRow::Target::Xml, 3, 1));
    QTest::keyClick(pane, Qt::Key_X);
    QVERIFY(markedLines(pane).isEmpty());
    QCOMPARE(pane->markTooltip(2), QString());

    // The next Ctrl+G puts back what still holds.
    translate(QStringLiteral("<?xml version=\"1.1\"?>\n<r>\n<a:b/>\n<c>\n</r>"),
              stylesheet(QString()), true);
    QCOMPARE(markedLines(pane), (QList<qsizetype> {1, 3, 5}));

    // The next Ctrl+G replaces them all.
    translate(QStringLiteral("<r/>"), stylesheet(QString()), false);
    QVERIFY(markedLines(pane).isEmpty());
    QCOMPARE(model()->rowCount(), 0);
}

// The second Ctrl+G transforms the document the first one parsed: its parse warnings are
// listed again, and nothing else changes.
void TestMessages::keptDocumentListsTheSameRows()
{
    const QString xml = QStringLiteral("<?xml version=\"1.1\"?>\n<r>\n<a/>\n</r>");
    const QString xsl = stylesheet(QStringLiteral(
        "<xsl:template match=\"/\">\n<xsl:message>seen</xsl:message>x</xsl:template>"));
    translate(xml, xsl, false);
    const QStringList first = shownRows(model());
    QCOMPARE(first, (QStringList {"警告|XML|1|20|Unsupported version '1.1'",
                                  "メッセージ|XSL|5||seen"}));
    // Read between the two runs, so an unchanged count shows that the second parsed no source. The
    // key is pressed directly, since translate would set both texts again.
    const quint64 parses = transform::sourceParses();
    QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(transform::sourceParses(), parses);  // the kept document
    QCOMPARE(shownRows(model()), first);
    QCOMPARE(markedLines(controls(*m_w).txtXML), (QList<qsizetype> {1}));
}

void TestMessages::refusedRequestsOfThePreview()
{
    translate(QStringLiteral("<r/>"), stylesheet(QStringLiteral(
                  "<xsl:template match=\"/\">\n<xsl:message>m</xsl:message>x</xsl:template>")),
              false);
    // The signals are emitted by hand, so no page has to load and no network is needed.
    ResultPreview* preview = m_w->existingResultWindow()->preview;
    // A page rendered again asks again; one row per address.
    for (const char* url : {"https://example.invalid/a.css", "https://example.invalid/a.css",
                            "ws://example.invalid/s"})
        emit preview->requestRefused(QUrl(QString::fromLatin1(url)));
    // The repeated address adds no second row. These rows follow those of the run and have neither
    // line nor column.
    QCOMPARE(shownRows(model()),
             (QStringList {"メッセージ|XSL|5||m",
                           "警告|出力|||外部への要求を拒否しました: https://example.invalid/a.css",
                           "警告|出力|||外部への要求を拒否しました: ws://example.invalid/s"}));
    // The next run starts afresh.
    QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    emit preview->requestRefused(QUrl(QStringLiteral("https://example.invalid/a.css")));
    QCOMPARE(model()->rowCount(), 2);
}

void TestMessages::longTextIsCutForDisplayButCopiedWhole()
{
    // About a million characters in a single message, far more than a cell should show.
    const QString big(1 << 20, QLatin1Char('m'));
    translate(QStringLiteral("<r/>"),
              stylesheet(QStringLiteral("<xsl:template match=\"/\">\n<xsl:message>%1</xsl:message>"
                                        "</xsl:template>")
                             .arg(big)),
              false);
    QCOMPARE(model()->rowCount(), 1);
    // The displayed text may be one character longer than kShownText.
    QVERIFY(model()->data(model()->index(0, MessageModel::TextColumn)).toString().size()
            <= MessageModel::kShownText + 1);
    controls(*m_w).dockMessages->show();
    MessageView* view = controls(*m_w).dockMessages->view();
    view->setFocus();
    view->selectRow(0);
    QTest::keySequence(view, QKeySequence::Copy);
    // The copy holds the row's cells separated by tabs, with two in a row around the empty column,
    // and the message in full length, not as displayed.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("メッセージ\tXSL\t5\t\t") + big);
}

void TestMessages::lineBeyondTheEndGoesToTheLastLine()
{
    controls(*m_w).txtXSL->setText(QStringLiteral("a\r\nbb\r\nccc"));
    m_w->goToMessage(placeIn(MessageRow::Target::Xsl, 99, 2));
    QCOMPARE(caretPlace(controls(*m_w).txtXSL), (QPair<qsizetype, qsizetype>(3, 2)));
    // The first line has one character, so column 50 is held to 2, the place behind it.
    m_w->goToMessage(placeIn(MessageRow::Target::Xsl, 1, 50));
    QCOMPARE(caretPlace(controls(*m_w).txtXSL), (QPair<qsizetype, qsizetype>(1, 2)));
}

void TestMessages::manyMessagesAreSummarised()
{
    QString many = QStringLiteral("<r>");
    // Counts down, so the first row, 10005, shows that messages keep the order they were sent in
    // and that the earliest ones are kept.
    for (int i = 10005; i > 0; --i)
        many += QStringLiteral("<a>%1</a>").arg(i);
    translate(many + QStringLiteral("</r>"),
              stylesheet(QStringLiteral("<xsl:template match=\"/\">\n<xsl:for-each select=\"r/a\">"
                                        "<xsl:message><xsl:value-of select=\".\"/></xsl:message>"
                                        "</xsl:for-each></xsl:template>")),
              false);
    // The extra row is the summary. It stands for the 5 messages of 10005 that were not listed.
    QCOMPARE(model()->rowCount(), int(MessageModel::kShownRows) + 1);
    QCOMPARE(model()
                 ->data(model()->index(int(MessageModel::kShownRows), MessageModel::TextColumn))
                 .toString(),
             QStringLiteral("… ほか 5 件"));
    QCOMPARE(model()->data(model()->index(0, MessageModel::TextColumn)).toString(),
             QStringLiteral("10005"));
}

TOLVANE_GUI_TEST_MAIN(TestMessages)
#include "test_messages.moc"
