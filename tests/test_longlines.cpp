// Results with very long lines: the column mapping, the long-line view and its hand-over to the
// text pane, its save, and the way Ctrl+G gets there.
#include "MainWindowTest.h"
#include "frmMainTestAccess.h"

#include "core/text/ColumnIndex.h"
#include "core/text/LongLineText.h"
#include "core/transform/ApplyStylesheet.h"
#include "gui/panes/FindBar.h"
#include "gui/panes/TextPane.h"
#include "gui/result/LongLineView.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>

using text::ColumnIndex;
using text::TextPos;

// Test columns travel as QVariant, so addColumn and QFETCH need a meta type for both of these.
Q_DECLARE_METATYPE(QList<qsizetype>)
Q_DECLARE_METATYPE(TextPos)

namespace {

const QString kThresholdKey = QStringLiteral("result/longLineThreshold");

// A positive count is stored. Zero or less removes the key, and the built-in default then applies.
// Call it before showOutput or Ctrl+G, because the tests expect the choice between text pane and
// long-line view to follow the value in force at that moment.
void setThreshold(qsizetype chars)
{
    // The object is local on purpose: its destructor writes pending changes out, so settings
    // opened later find the new value.
    QSettings s(QStringLiteral("Tolvane"), QStringLiteral("Tolvane"));
    if (chars > 0)
        s.setValue(kThresholdKey, qlonglong(chars));
    else
        s.remove(kThresholdKey);
}

// What the text pane holds for an output: the form both the view and a save must match.
QString paneForm(const QString& output)
{
    // A new pane has no earlier text or state to mix in. The fill may go in steps, so finishFill
    // has to come before text(), which would otherwise return just a part. Line breaks come back
    // as CR LF: "a\nb" gives "a\r\nb".
    TextPane pane;
    pane.setTextWithoutUndo(output);
    pane.finishFill();
    return pane.text();
}

// A line of n characters mixing ASCII, Japanese and a character outside the BMP.
QString mixedLine(qsizetype n)
{
    // One unit is 10 characters but 11 UTF-16 units, as the fifth character is a surrogate pair.
    // The loop adds whole units, so the result is rounded up to a multiple of 11: mixedLine(3000)
    // has 273 units and a size of 3003. Expected offsets below are computed from these numbers.
    const QString unit = QStringLiteral("ab日本\U00020B9Fc<x/>");
    QString s;
    s.reserve(n * 2);
    while (s.size() < n)
        s += unit;
    return s;
}

// Every line break of the panes' model as LF, in UTF-8: what the component holds.
QByteArray lfForm(QString text)
{
    // CR LF must go first. If lone CRs were replaced before it, "a\r\nb" would become "a\n\nb" and
    // gain a line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QChar c : {QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        text.replace(c, QLatin1Char('\n'));
    return text.toUtf8();
}

}  // namespace

// The first group of tests checks the text classes directly. The second drives the result window
// by keys, mouse and scripted dialog answers, and takes paneForm or the text pane itself as the
// measure of what the view must hold.
class TestLongLines : public MainWindowTest {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs ahead of each data row as well, so every row starts with the default threshold and a
    // new main window.
    void init()
    {
        setThreshold(0);
        openMainWindow();
    }
    // Runs after a failed test too. Removing the key here keeps a test's small threshold out of
    // the stored settings once the program ends.
    void cleanup()
    {
        closeMainWindow();
        setThreshold(0);
    }

    void columnMapping_data();
    void columnMapping();
    void longestLine_data();
    void longestLine();
    void panePositions();
    void findWithOptions_data();
    void findWithOptions();

    void selectionAndCopyAcrossTheEdge_data();
    void selectionAndCopyAcrossTheEdge();
    void scrollFindAndGoTo();
    void editMovesTextToThePane_data();
    void editMovesTextToThePane();
    void saveWritesWhatThePaneWrites();
    void ctrlGShowsLongLineInTheView();
    void fillNeverCutsALine_data();
    void fillNeverCutsALine();
    void utf8PathGivesTheSameText_data();
    void utf8PathGivesTheSameText();

private:
    frmDebug* showInResult(const QString& output, qsizetype threshold);
};

// Shows output in a small result window, with the threshold stored before showOutput is called. At
// 500 by 300 pixels the test lines run far past the right edge, so scrolling and selecting beyond
// it can be observed. The caller checks which of the two displays came up.
frmDebug* TestLongLines::showInResult(const QString& output, qsizetype threshold)
{
    setThreshold(threshold);
    frmDebug* r = m_w->resultWindow();
    r->resize(500, 300);
    r->showWindow();
    r->showOutput(output);
    // QVERIFY returns without a value and so cannot stand in a function that returns a pointer. A
    // window that is not exposed gives a warning, and the test goes on.
    if (!QTest::qWaitForWindowExposed(r))
        qWarning("result window not exposed");
    return r;
}

void TestLongLines::columnMapping_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("tabWidth");
    // The column in front of each character, then the line's end.
    QTest::addColumn<QList<qsizetype>>("columns");
    // For columns 0, 1, 2, ...: the character whose cells hold it.
    QTest::addColumn<QList<qsizetype>>("charAtColumn");

    // Traced with tabs every 8 columns: the wide character takes columns 1 and 2, the tab runs
    // from 3 to 8, and the combining mark has no width, so it shares column 12 with x. Column 12
    // gives character 7, the x, not the mark; column 14 lies past the end and gives the end, 8.
    QTest::newRow("mixed") << QStringLiteral("aあ\tb\U00020B9Fe\u0301x") << 8
                           << QList<qsizetype> {0, 1, 3, 8, 9, 11, 12, 12, 13}
                           << QList<qsizetype> {0, 1, 1, 2, 2, 2, 2, 2, 3, 4, 4, 5, 7, 8, 8};
    // A tab goes to the next multiple of 4, not 4 columns on: the first covers two columns, 2 and
    // 3, the second three, 5 to 7, and the third, starting on a stop, a full four.
    QTest::newRow("tabs") << QStringLiteral("ab\tc\t\td") << 4
                          << QList<qsizetype> {0, 1, 2, 4, 5, 8, 12, 13}
                          << QList<qsizetype> {0, 1, 2, 2, 3, 4, 4, 4, 5, 5, 5, 5, 6, 7};
    QTest::newRow("japanese") << QStringLiteral("日本語テキスト") << 8
                              << QList<qsizetype> {0, 2, 4, 6, 8, 10, 12, 14}
                              << QList<qsizetype> {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7};
    // Width depends on the character's form: the full-width letter and the ideographic space take
    // two cells, the half-width katakana and B one.
    QTest::newRow("fullwidth and halfwidth")
        << QStringLiteral("ＡｱB　") << 8 << QList<qsizetype> {0, 2, 3, 4, 6}
        << QList<qsizetype> {0, 0, 1, 2, 3, 3, 4};
    // Two UTF-16 units do not mean two cells. The emoji are two columns wide, while U+10400, also
    // a surrogate pair, takes one.
    QTest::newRow("outside the BMP") << QStringLiteral("\U0001F600a\U00010400\U0001F600") << 8
                                     << QList<qsizetype> {0, 2, 3, 4, 6}
                                     << QList<qsizetype> {0, 0, 1, 2, 3, 3, 4};
    // Both leading characters have no width, so three characters start at column 0. A lookup by
    // column gives the last of them, the one with a cell.
    QTest::newRow("marks in front") << QStringLiteral("\u0301\u200Ba") << 8
                                    << QList<qsizetype> {0, 0, 0, 1}
                                    << QList<qsizetype> {2, 3};
    // An empty line still has its end as an entry, and any column asked for leads to character 0.
    QTest::newRow("empty") << QString() << 8 << QList<qsizetype> {0} << QList<qsizetype> {0, 0};
}

void TestLongLines::columnMapping()
{
    QFETCH(QString, line);
    QFETCH(int, tabWidth);
    QFETCH(QList<qsizetype>, columns);
    QFETCH(QList<qsizetype>, charAtColumn);
    const QByteArray utf8 = line.toUtf8();
    QList<qsizetype> utf16At, byteAt;
    // Builds the expected offsets by another way than the class under test: the bytes are counted
    // by encoding the text in front. The condition includes the line's size, so the end gets an
    // entry and an empty line gets one too. The break inside then keeps at() from reading past the
    // last character.
    for (qsizetype i = 0; i <= line.size();) {
        utf16At << i;
        byteAt << line.left(i).toUtf8().size();
        if (i == line.size())
            break;
        // Stepping over both halves keeps i on a character boundary. Otherwise left(i) could end
        // in half a pair, and its byte count would be wrong.
        i += line.at(i).isHighSurrogate() ? 2 : 1;
    }
    // Checkpoints after every character, every few and once: the same answers.
    for (qsizetype step : {1, 2, 3, 512}) {
        const ColumnIndex index(utf8, tabWidth, step);
        // The last entry of columns belongs to the end, so the character count is one less: 9
        // entries and 8 characters in "mixed".
        QCOMPARE(index.end().ch, columns.size() - 1);
        for (qsizetype ch = 0; ch < columns.size(); ++ch) {
            const ColumnIndex::Point p = index.atChar(ch);
            QCOMPARE(p.col, columns[ch]);
            QCOMPARE(p.utf16, utf16At[ch]);
            QCOMPARE(p.byte, byteAt[ch]);
            // Lookups by UTF-16 offset and by byte must return the same complete point as the
            // lookup by character, not merely the same character.
            QCOMPARE(index.atUtf16(utf16At[ch]), p);
            QCOMPARE(index.atByte(byteAt[ch]), p);
        }
        // Columns need a table of their own: characters without width share a column with their
        // neighbour, so a column does not lead back to one definite character.
        for (qsizetype col = 0; col < charAtColumn.size(); ++col)
            QCOMPARE(index.atColumn(col).ch, charAtColumn[col]);
    }
    // Inside a surrogate pair or a multi-byte character: in front of that character.
    const ColumnIndex index(utf8, tabWidth, 2);
    // Stops one short of the end, which has no following entry to measure against. In "mixed",
    // UTF-16 offset 5 is the second half of the pair and gives character 4; byte 2 is inside the
    // three-byte character and gives character 1.
    for (qsizetype ch = 0; ch + 1 < columns.size(); ++ch) {
        if (utf16At[ch + 1] - utf16At[ch] == 2)
            QCOMPARE(index.atUtf16(utf16At[ch] + 1).ch, ch);
        if (byteAt[ch + 1] - byteAt[ch] > 1)
            QCOMPARE(index.atByte(byteAt[ch] + 1).ch, ch);
    }
}

void TestLongLines::longestLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("longest");
    QTest::newRow("one line") << QStringLiteral("abcd") << qsizetype(4);
    // The lines are 1, 2, 3, 2, 5 and 1 long. A missed separator would show: "dd", U+2028 and
    // "eeeee" taken as one line would make 8.
    QTest::newRow("every break") << QStringLiteral("a\r\nbb\rccc\ndd\u2028eeeee\u2029f")
                                 << qsizetype(5);
    QTest::newRow("last line longest") << QStringLiteral("a\nbbbbbb") << qsizetype(6);
    QTest::newRow("empty") << QString() << qsizetype(0);
    // Four characters but five UTF-16 units, since the pair counts two. The CR LF behind them is
    // not part of the length.
    QTest::newRow("pairs count two") << QStringLiteral("日本\U00020B9F\u2603\r\nab") << qsizetype(5);
}

void TestLongLines::longestLine()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, longest);
    QCOMPARE(text::longestLineLength(text), longest);
    // The UTF-8 overload must count UTF-16 units as well, not bytes. In the last row the longest
    // line is 13 bytes long, yet the answer is 5. The temporary byte array lives until the
    // comparison is done, so the view into it stays valid.
    QCOMPARE(text::longestLineLength(QByteArrayView(text.toUtf8())), longest);
}

// Positions are line and character, both from 0, and the end of a match is exclusive. The rows
// cover both directions, since going backward a match has to end at or before the starting place.
void TestLongLines::findWithOptions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("options");  // c: match case, w: whole word, r: regex
    QTest::addColumn<TextPos>("from");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<TextPos>("start");  // line -1: none
    QTest::addColumn<TextPos>("end");
    // findWithOptions reads the sign of the line as "no match expected"; the character part has no
    // meaning then.
    const TextPos none {-1, 0};
    QTest::newRow("either case") << QString::fromUtf8("x ABC abc") << QString::fromUtf8("abc")
                                 << QString::fromUtf8("") << TextPos {0, 0} << false
                                 << TextPos {0, 2} << TextPos {0, 5};
    QTest::newRow("case") << QString::fromUtf8("x ABC abc") << QString::fromUtf8("abc")
                          << QString::fromUtf8("c") << TextPos {0, 0} << false << TextPos {0, 6}
                          << TextPos {0, 9};
    QTest::newRow("whole word") << QString::fromUtf8("xabc abc") << QString::fromUtf8("ABC")
                                << QString::fromUtf8("w") << TextPos {0, 0} << false
                                << TextPos {0, 5} << TextPos {0, 8};
    QTest::newRow("wraps to the start")
        << QString::fromUtf8("abc\nzzz") << QString::fromUtf8("ABC") << QString::fromUtf8("")
        << TextPos {1, 1} << false << TextPos {0, 0} << TextPos {0, 3};
    // The match at 3 to 5 ends exactly at the starting place and still counts. The one at 6 to 8
    // lies behind it.
    QTest::newRow("backward, ends in front")
        << QString::fromUtf8("ab ab ab") << QString::fromUtf8("AB") << QString::fromUtf8("")
        << TextPos {0, 5} << true << TextPos {0, 3} << TextPos {0, 5};
    QTest::newRow("backward wraps to the end")
        << QString::fromUtf8("ab\nab x") << QString::fromUtf8("ab") << QString::fromUtf8("")
        << TextPos {0, 0} << true << TextPos {1, 0} << TextPos {1, 2};
    // Each "a" in the runs touches another word character and is rejected. The search has to go on
    // past these rejected places to the single "a" at 8.
    QTest::newRow("whole word after a run of it")
        << QString::fromUtf8("aaaa,aa a") << QString::fromUtf8("a") << QString::fromUtf8("w")
        << TextPos {0, 0} << false << TextPos {0, 8} << TextPos {0, 9};
    // 10000 times three characters make 30000, so the last match starts at 29997.
    QTest::newRow("backward in a long line")
        << QStringLiteral("ab ").repeated(10000) << QString::fromUtf8("AB") << QString()
        << TextPos {0, 30000} << true << TextPos {0, 29997} << TextPos {0, 29999};
    // The first match ends at 2, behind the starting place 1, so nothing lies in front and the
    // search wraps to the line's last match.
    QTest::newRow("backward, wraps in a long line")
        << QStringLiteral("ab ").repeated(10000) << QString::fromUtf8("ab")
        << QString::fromUtf8("cw") << TextPos {0, 1} << true << TextPos {0, 29997}
        << TextPos {0, 29999};
    // The last "ab" ends at 9, past the starting place, and the one in "xab" fails the whole-word
    // test, which leaves the first.
    QTest::newRow("backward, whole word")
        << QString::fromUtf8("ab xab ab") << QString::fromUtf8("ab") << QString::fromUtf8("cw")
        << TextPos {0, 8} << true << TextPos {0, 0} << TextPos {0, 2};
    QTest::newRow("regex") << QString::fromUtf8("a1 b22 c333") << QString::fromUtf8("[0-9]{2,}")
                           << QString::fromUtf8("r") << TextPos {0, 0} << false << TextPos {0, 4}
                           << TextPos {0, 6};
    // The expression itself could match CR LF through \s, so no match shows that it is applied to
    // one line at a time.
    QTest::newRow("regex, never across lines")
        << QString::fromUtf8("ab\r\ncd") << QString::fromUtf8("b\\s*c") << QString::fromUtf8("r")
        << TextPos {0, 0} << false << none << none;
    // The pair counts as one character, so "XY" starts at 4. Counted in UTF-16 units it would
    // start at 5.
    QTest::newRow("characters, not units")
        << QString::fromUtf8("\U00020B9Fxy XY") << QString::fromUtf8("xy") << QString::fromUtf8("")
        << TextPos {0, 6} << true << TextPos {0, 4} << TextPos {0, 6};
    QTest::newRow("Japanese, either case")
        << QString::fromUtf8("日本語のＡ") << QString::fromUtf8("ａ") << QString::fromUtf8("")
        << TextPos {0, 0} << false << TextPos {0, 4} << TextPos {0, 5};
    // An expression that does not compile finds nothing.
    QTest::newRow("bad expression")
        << QString::fromUtf8("a(b") << QString::fromUtf8("(") << QString::fromUtf8("r")
        << TextPos {0, 0} << false << none << none;
    QTest::newRow("none") << QString::fromUtf8("abc") << QString::fromUtf8("abd")
                          << QString::fromUtf8("") << TextPos {0, 0} << false << none << none;
}

// The long-line view's search with the find bar's options.
void TestLongLines::findWithOptions()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(QString, options);
    QFETCH(TextPos, from);
    QFETCH(bool, backward);
    QFETCH(TextPos, start);
    QFETCH(TextPos, end);
    const text::LongLineText doc(text);
    // The order of the flags matters here: match case, whole word, regular expression.
    const text::FindOptions o {options.contains(u'c'), options.contains(u'w'),
                               options.contains(u'r')};
    TextPos s, e;
    const bool found = doc.find(needle, o, from, backward, &s, &e);
    QCOMPARE(found, start.line >= 0);
    // The two results are compared after a success alone; nothing is asked of them when the search
    // fails.
    if (found) {
        QCOMPARE(s, start);
        QCOMPARE(e, end);
    }
}

void TestLongLines::panePositions()
{
    // Lines end with every break the panes know; positions count CR LF as two, a pair as two.
    const QString output = QStringLiteral("ab\n\U00020B9Fc\r\nd\re\u2028");
    const text::LongLineText doc(output, 8, 1);
    QCOMPARE(doc.text(), paneForm(output));
    // The separator at the end opens a fifth, empty line.
    QCOMPARE(doc.lineCount(), 5);
    const struct {
        TextPos pos;
        qsizetype selStart;
    } cases[] = {{{0, 0}, 0}, {{0, 2}, 2},  {{1, 0}, 4},  {{1, 1}, 6},
                 {{1, 2}, 7}, {{2, 1}, 10}, {{3, 0}, 12}, {{4, 0}, 15}};
    for (const auto& c : cases) {
        QCOMPARE(doc.toSelStart(c.pos), c.selStart);
        QCOMPARE(doc.fromSelStart(c.selStart), c.pos);
    }
    QCOMPARE(doc.fromSelStart(5), TextPos({1, 0}));  // inside the pair
    // The end position is exclusive, and the lone LF of the output comes out as CR LF, just as the
    // pane would give it.
    QCOMPARE(doc.slice({0, 1}, {2, 1}), QStringLiteral("b\r\n\U00020B9Fc\r\nd"));
}

void TestLongLines::selectionAndCopyAcrossTheEdge_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<qsizetype>("from");  // SelStart of the selection's start
    QTest::addColumn<qsizetype>("to");
    const qsizetype lineLength = mixedLine(20000).size();
    QTest::newRow("Shift+End") << QStringLiteral("shiftEnd") << qsizetype(0) << lineLength;
    QTest::newRow("Shift+Ctrl+End") << QStringLiteral("shiftCtrlEnd") << qsizetype(0)
                                    << lineLength + 2 + 6;
    // Where a drag starts and ends depends on the font, so -1 marks both values as taken from the
    // view during the test. The row below uses it for its end, which is the size of the whole
    // text.
    QTest::newRow("drag past the right edge") << QStringLiteral("drag") << qsizetype(-1)
                                              << qsizetype(-1);
    QTest::newRow("select all, several MB") << QStringLiteral("all") << qsizetype(0)
                                            << qsizetype(-1);
}

void TestLongLines::selectionAndCopyAcrossTheEdge()
{
    QFETCH(QString, how);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    const QString output = how == QLatin1String("all")
        ? mixedLine(6 << 20) + QStringLiteral("\nend")
        : mixedLine(20000) + QStringLiteral("\ntail.");
    frmDebug* r = showInResult(output, 1000);
    QVERIFY(r->isLongLineViewShown());
    LongLineView* v = r->longLineView();
    const QString whole = paneForm(output);
    QCOMPARE(v->text(), whole);
    // A rough count of the cells visible at the start, from the width of "0". It is taken before
    // any key or drag, as the yardstick for a selection that leaves the window.
    const qsizetype shownColumns =
        qsizetype(v->viewport()->width() / QFontMetricsF(v->font()).horizontalAdvance(u'0'));
    if (how == QLatin1String("shiftEnd")) {
        QTest::keyClick(v, Qt::Key_End, Qt::ShiftModifier);
    } else if (how == QLatin1String("shiftCtrlEnd")) {
        QTest::keyClick(v, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    } else if (how == QLatin1String("drag")) {
        QWidget* vp = v->viewport();
        const QPoint start(30, 5);
        QTest::mousePress(vp, Qt::LeftButton, {}, start);
        // The move is built by hand so that it carries the left button as held down, which makes
        // it a drag. Its own button is NoButton, since a move presses nothing. The point lies 200
        // pixels right of the viewport, so the view has to scroll to follow.
        QMouseEvent move(QEvent::MouseMove, QPointF(vp->width() + 200, 5), vp->mapToGlobal(QPointF(vp->width() + 200, 5)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(vp->width() + 200, 5));
        QVERIFY(v->anchor().ch > 0);
        QVERIFY(v->firstColumn() > 0);  // scrolled along
        // Translates the anchor into an offset of the pane's form, the same count that mid() below
        // uses on the whole text.
        from = v->document().toSelStart(v->anchor());
        to = v->caretSelStart();
    } else {
        QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
        to = whole.size();
    }
    QVERIFY(v->hasSelection());
    // The selection reaches beyond what the window showed at start.
    QVERIFY(v->document().line(v->caret().line).atChar(v->caret().ch).col > shownColumns
            || v->caret().line > 0);
    QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
    // The copy must equal the same stretch of the pane's text, with CR LF between lines, however
    // little of it was on the screen.
    QCOMPARE(QGuiApplication::clipboard()->text(), whole.mid(from, to - from));
}

void TestLongLines::scrollFindAndGoTo()
{
    // Rounded up to whole units this is 300,003 UTF-16 units in 272,730 characters, which leaves
    // room for the jump to character 250,001 further down.
    const QString line = mixedLine(300000);
    const QString output = QStringLiteral("first\n") + line + QStringLiteral("NEEDLE!\nlast");
    frmDebug* r = showInResult(output, 0);  // the default threshold
    QVERIFY(r->isLongLineViewShown());
    LongLineView* v = r->longLineView();
    // With the setting removed the status text names 100,000. The line itself is about three times
    // that, so the number is not its length.
    QVERIFY(v->statusText().contains(QStringLiteral("100,000")));

    // The end of the long line is on the screen, the caret behind its last character.
    QTest::keyClick(v, Qt::Key_Down);
    QTest::keyClick(v, Qt::Key_End);
    QCOMPARE(v->caret(), TextPos({1, v->document().line(1).end().ch}));
    QVERIFY(v->firstColumn() > 0);
    QVERIFY(v->horizontalScrollBar()->value() <= v->horizontalScrollBar()->maximum());

    // Find from the start, through the bar, and round again.
    QTest::keyClick(v, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(v, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(v->findBar()->isVisible());
    v->findBar()->findField()->setText(QStringLiteral("NEEDLE"));
    QTest::keyClick(v->findBar()->findField(), Qt::Key_Return);
    const qsizetype needleAt = output.indexOf(QStringLiteral("NEEDLE"));
    // The output has a single LF after "first" and the view counts CR LF, hence one more: 300,009
    // in the output becomes 300,010 in the view. The anchor is the start of the match.
    QCOMPARE(v->document().toSelStart(v->anchor()), needleAt + 1);  // CR LF after "first"
    QCOMPARE(v->selectedText(), QStringLiteral("NEEDLE"));
    QVERIFY(v->firstColumn() > 0);
    QTest::keyClick(v->findBar()->findField(), Qt::Key_Return);  // wraps to the same one
    QCOMPARE(v->selectedText(), QStringLiteral("NEEDLE"));
    // A search without a hit must leave the old selection alone and report it in the bar.
    v->findBar()->findField()->setText(QStringLiteral("absent"));
    QTest::keyClick(v->findBar()->findField(), Qt::Key_F3);
    QCOMPARE(v->selectedText(), QStringLiteral("NEEDLE"));
    QCOMPARE(v->findBar()->message(), QStringLiteral("見つかりません"));

    // Ctrl+L: line and character; a bare line; an answer that is not a place leaves the caret.
    const struct {
        QString answer;
        TextPos caret;
    } goTo[] = {{QStringLiteral("2:250001"), {1, 250000}},
                {QStringLiteral("3"), {2, 0}},
                {QStringLiteral("1:99"), {0, 5}},
                {QStringLiteral("abc"), {0, 5}}};
    v->setFocus();
    for (const auto& g : goTo) {
        // The answer is queued before the key, because the dialog opens and closes inside the key
        // press.
        m_dialogs->answerInput(g.answer);
        QTest::keyClick(v, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(v->caret(), g.caret);
    }
}

void TestLongLines::editMovesTextToThePane_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("inserted");  // what the replayed edit puts in at the caret
    QTest::newRow("menu entry") << QStringLiteral("menu") << true << QString();
    QTest::newRow("typed key") << QStringLiteral("key") << true << QStringLiteral("x");
    QTest::newRow("paste") << QStringLiteral("paste") << true << QStringLiteral("貼付");
    QTest::newRow("typed key, Cancel") << QStringLiteral("key") << false << QString();
}

void TestLongLines::editMovesTextToThePane()
{
    QFETCH(QString, how);
    QFETCH(bool, ok);
    QFETCH(QString, inserted);
    // The output mixes CR LF, LF and lone CR, so an offset taken from the raw text would miss the
    // caret's place in the pane.
    const QString output =
        QStringLiteral("<r>\r\n") + mixedLine(3000) + QStringLiteral("\n\U0001F600\rend");
    frmDebug* r = showInResult(output, 1000);
    LongLineView* v = r->longLineView();
    QVERIFY(r->isLongLineViewShown());
    const QString whole = paneForm(output);
    // The caret behind a character outside the BMP, far into the long line.
    v->setCaret({1, 2005});
    const qsizetype caret = v->caretSelStart();
    // 2005 characters are 200 whole units of 10 and five more. In offsets that is 5 for "<r>" and
    // its CR LF, 200 times 11, then 6, because the fifth of the rest is the pair: 2211.
    QCOMPARE(caret, 5 + 200 * 11 + 6);
    QGuiApplication::clipboard()->setText(QStringLiteral("貼付"));

    // Set up before the edit, which asks its question while the key or menu entry is still being
    // handled.
    m_dialogs->answerOkCancel(ok);
    if (how == QLatin1String("menu"))
        v->editAction()->trigger();
    else if (how == QLatin1String("paste"))
        QTest::keyClick(v, Qt::Key_V, Qt::ControlModifier);
    else
        QTest::keyClick(v, Qt::Key_X, Qt::NoModifier, -1);
    QCOMPARE(m_dialogs->calls.back().kind, QStringLiteral("okCancel"));
    QVERIFY(m_dialogs->calls.back().text.contains(QStringLiteral("遅く")));

    // After Cancel the view stays, with text and caret as they were, and the typed key is dropped.
    if (!ok) {
        QVERIFY(r->isLongLineViewShown());
        QCOMPARE(v->text(), whole);
        QCOMPARE(v->caretSelStart(), caret);
        return;
    }
    QVERIFY(!r->isLongLineViewShown());
    // The edit that caused the move is carried out in the pane, at the offset the view's caret
    // had. The menu entry inserts nothing, so there the text must arrive unchanged.
    const QString expected = whole.first(caret) + inserted + whole.sliced(caret);
    QCOMPARE(r->txtResult->text().toUtf8(), expected.toUtf8());
    // The caret ends up behind the insertion: 2212 after "x", 2213 after the two pasted
    // characters.
    QCOMPARE(r->txtResult->selStart(), caret + inserted.size());
    QCOMPARE(r->resultText(), expected);
}

void TestLongLines::saveWritesWhatThePaneWrites()
{
    // Line breaks of every kind, Japanese, a pair, and a character the legacy encoding may lack.
    const QString output = QStringLiteral("<p>日本語\U00020B9F") + mixedLine(5000)
        + QStringLiteral("\u2603</p>\n\r\nx\r");
    QByteArray written[2];
    for (int viaView = 0; viaView < 2; ++viaView) {
        // The long line is 5018 units, so the same output stays in the text pane with a threshold
        // of 100000 and goes to the view with 1000. The pane's file, written first, is the
        // reference.
        frmDebug* r = showInResult(output, viaView ? 1000 : 100000);
        QCOMPARE(r->isLongLineViewShown(), bool(viaView));
        const QString path = m_dir->filePath(QStringLiteral("out%1.html").arg(viaView));
        m_dialogs->answerFile(path);
        QTest::keyClick(r, Qt::Key_S, Qt::ControlModifier);
        QFile f(path);
        // Opened without the Text flag, so line breaks are read as the bytes they are.
        QVERIFY(f.open(QIODevice::ReadOnly));
        written[viaView] = f.readAll();
    }
    // One break follows x in the output and two end the file: the save puts a line break behind
    // the text.
    QVERIFY(written[0].endsWith("x\r\n\r\n"));
    QCOMPARE(written[1], written[0]);
}

void TestLongLines::ctrlGShowsLongLineInTheView()
{
    // An identity without indentation over a document without white space: one line.
    QString xml = QStringLiteral("<list>");
    // Grows past 120,000 units, enough for the view under the default threshold that init left in
    // place.
    for (int i = 0; xml.size() < 120000; ++i)
        xml += QStringLiteral("<item n=\"%1\">品目%1</item>").arg(i);
    xml += QStringLiteral("</list>");
    controls(*m_w).txtXML->setText(xml);
    // Without indentation and XML declaration the copy equals its source, so the result can be
    // compared with xml directly.
    controls(*m_w).txtXSL->setText(QStringLiteral(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"xml\" indent=\"no\" omit-xml-declaration=\"yes\"/>"
        "<xsl:template match=\"/\"><xsl:copy-of select=\".\"/></xsl:template>"
        "</xsl:stylesheet>"));
    controls(*m_w).txtXML->setFocus();
    QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    frmDebug* r = m_w->existingResultWindow();
    QVERIFY(r);
    QVERIFY(r->isLongLineViewShown());
    QCOMPARE(r->resultText(), xml);
    // The text went to the view alone; the pane is not filled behind it.
    QVERIFY(r->txtResult->text().isEmpty());
    QVERIFY(!r->longLineView()->statusText().isEmpty());

    // Short lines again: the text pane as always.
    controls(*m_w).txtXML->setText(QStringLiteral("<a>\n<b/>\n</a>"));
    // The result window may be the active one after the first run, and shortcuts of the main
    // window need it to be active.
    QApplication::setActiveWindow(m_w.get());
    QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    QVERIFY(!r->isLongLineViewShown());
    QCOMPARE(r->txtResult->text(), QStringLiteral("<a>\r\n<b/>\r\n</a>"));
}

void TestLongLines::fillNeverCutsALine_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("asUtf8");
    // More than three fill chunks, so one step cannot take it all and the break points between
    // steps are exercised.
    QString shortLines;
    for (int i = 0; shortLines.size() < 3 * TextPane::kFillChunk; ++i)
        shortLines += QStringLiteral("<i n=\"%1\">行%1</i>\r\n").arg(i);
    const QString line = mixedLine(3'000'000);
    const struct {
        const char* name;
        QString output;
    } cases[] = {
        {"short lines, one long line, short lines", shortLines + line + QStringLiteral("\r\n") + shortLines},
        {"the long line first", line + QStringLiteral("\n") + shortLines},
        {"one long line alone", line},
        {"lone CR and separators", shortLines.left(1000) + QStringLiteral("\r") + line
             + QChar(QChar::LineSeparator) + shortLines + QChar(QChar::ParagraphSeparator) + line},
    };
    // The same texts go in once as QString and once as UTF-8, since the pane has an entry for
    // each.
    for (const auto& c : cases) {
        QTest::addRow("%s, text", c.name) << c.output << false;
        QTest::addRow("%s, UTF-8", c.name) << c.output << true;
    }
}

void TestLongLines::fillNeverCutsALine()
{
    QFETCH(QString, output);
    QFETCH(bool, asUtf8);
    const QByteArray whole = lfForm(output);
    TextPane pane;
    pane.resize(400, 300);
    pane.show();
    // Each append of the fill ends behind a line break or at the end of the text.
    QList<qsizetype> stepEnds;
    // Connected before the fill starts, or its first step would be missed. Scintilla counts in
    // bytes, and as the fill appends, position plus length is where the document ends after the
    // step.
    connect(&pane, &QsciScintillaBase::SCN_MODIFIED, &pane, [&](int pos, int type, const char*, int length) {
        if (type & QsciScintillaBase::SC_MOD_BEFOREINSERT)
            stepEnds << qsizetype(pos) + length;
    });
    if (asUtf8)
        pane.setUtf8WithoutUndo(output.toUtf8());
    else
        pane.setTextWithoutUndo(output);
    // Checked right after the call: what is shown so far has to be a true beginning of the text.
    QVERIFY(whole.startsWith(pane.shownUtf8()));
    // Lets the event loop run until the remaining steps are done.
    QTRY_VERIFY(!pane.isFilling());
    QVERIFY(!stepEnds.isEmpty());
    // Step ends are byte offsets, and so are those of whole, which holds LF as its one kind of
    // break. A single look at the byte in front is therefore enough.
    for (const qsizetype end : stepEnds)
        QVERIFY2(end == whole.size() || whole.at(end - 1) == '\n', qPrintable(QString::number(end)));
    QCOMPARE(pane.textUtf8(), whole);
    // The component holds LF, but text() hands out CR LF, so the expected text is converted.
    QCOMPARE(pane.text(), QString::fromUtf8(whole).replace(QLatin1Char('\n'), QLatin1String("\r\n")));
}

void TestLongLines::utf8PathGivesTheSameText_data()
{
    // What the engine writes, as text nodes of a text output: line breaks of every kind,
    // Japanese, characters outside the BMP, a long line.
    QTest::addColumn<QString>("content");
    QTest::addColumn<qsizetype>("threshold");  // 0: the default
    // Written as character references because an XML parser turns a literal CR or CR LF into LF.
    // The references bring the CRs through to the output.
    const QString breaks = QStringLiteral("a&#13;&#10;b&#13;c&#10;d&#x2028;e&#x2029;日本𠮟語");
    QString lines;
    for (int i = 0; lines.size() < 3 * TextPane::kFillChunk; ++i)
        lines += QStringLiteral("行%1 😀&#13;&#10;").arg(i);
    QTest::newRow("short lines") << breaks << qsizetype(0);
    QTest::newRow("short lines, a long fill") << lines + breaks << qsizetype(0);
    // Inside a template each "<x/>" of the mixed line is an element, and the text method writes
    // nothing for it. The line comes out at 7 units per repeat instead of 11, still far above the
    // threshold of 1000.
    QTest::newRow("a long line, the view") << breaks + mixedLine(200000) + lines << qsizetype(1000);
}

void TestLongLines::utf8PathGivesTheSameText()
{
    QFETCH(QString, content);
    QFETCH(qsizetype, threshold);
    const QString xsl = QStringLiteral(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/><xsl:template match=\"/\">%1</xsl:template>"
        "</xsl:stylesheet>").arg(content);
    // Runs the engine once outside the window to have its output in text form for the comparison
    // below.
    const transform::RunResult o =
        transform::applyStylesheet(QByteArrayLiteral("<r/>"), xsl.toUtf8());
    QCOMPARE(o.kind, transform::RunResult::Kind::Output);
    const bool view = threshold > 0;

    // Ctrl+G carries the engine's UTF-8 to the window; showOutput takes the text form.
    setThreshold(threshold);
    controls(*m_w).txtXML->setText(QStringLiteral("<r/>"));
    controls(*m_w).txtXSL->setText(xsl);
    controls(*m_w).mnuTranslate->trigger();
    frmDebug* r = m_w->existingResultWindow();
    QVERIFY(r);
    QCOMPARE(r->isLongLineViewShown(), view);
    // The view shows its start at once and indexes the whole meanwhile; reading waits for it.
    if (view)
        QVERIFY(r->longLineView()->isIndexing());
    // Both values are taken now, since showOutput below replaces what the window holds.
    const QByteArray viaUtf8 = view ? r->longLineView()->text().toUtf8() : r->txtResult->textUtf8();
    const QString resultViaUtf8 = r->resultText();
    r->showOutput(o.output);
    QCOMPARE(r->isLongLineViewShown(), view);
    QCOMPARE(view ? r->longLineView()->text().toUtf8() : r->txtResult->textUtf8(), viaUtf8);
    QCOMPARE(r->resultText(), resultViaUtf8);
    // Ties the two ways to a third measure: agreeing with each other is not enough, they must
    // match what a plain text pane makes of the output.
    QCOMPARE(resultViaUtf8, paneForm(o.output));
}

TOLVANE_GUI_TEST_MAIN(TestLongLines)
#include "test_longlines.moc"
