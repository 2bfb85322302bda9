// The pure text algorithms: Enter with indentation, tab replacement, snippet insertion, the
// splitter arithmetic and the path helpers.
#include "core/dictionary/SnippetInsert.h"
#include "core/files/PathHelpers.h"
#include "core/text/EditingAids.h"
#include "core/text/SplitterLayout.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

// Feeds fixed inputs to functions from the editing, dictionary, layout and files namespaces and
// compares what comes back with values written out by hand. Qt Test runs the private slots; where
// a slot has a partner ending in _data, the partner fills a table first and the slot then runs
// once per row. The Enter and snippet tests get a TextEdit, apply it to the input and check the
// resulting text and the edit's positions. The class holds no state, and the tests that need real
// files build them in a temporary folder. The declaration here lets files::Existence be a table
// column; it has to stand outside any namespace.
Q_DECLARE_METATYPE(files::Existence)

namespace {

// Puts breaks between the lines and none behind the last, so n lines give n - 1 breaks. A caret at
// the end of the joined text therefore stands on the last line, not on an empty one after it.
QString crlfJoin(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

// `count` lines of `line`, CR LF between them.
QString repeatedLines(const QString& line, int count)
{
    return crlfJoin(QStringList(count, line));
}

// Creates the file, or empties an existing one, and writes one byte. False means that opening or
// writing failed, which the callers turn into a test failure with QVERIFY. The file is closed on
// return, before anything looks at it.
bool touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

}  // namespace

// Column names and types given to addColumn must agree with the QFETCH lines of the partner slot,
// since a mismatch stops the run instead of failing one row. A new test needs its slot declared
// here to be run, and its _data partner too if it reads a table.
class TestText : public QObject {
    Q_OBJECT

private slots:
    void enter_data();
    void enter();
    void enterReadsOnlyTheCaretLine();
    void tabs_data();
    void tabs();
    void tabsInOneLine_data();
    void tabsInOneLine();
    void snippet_data();
    void snippet();
    void snippetInPlaceOfTheTypedWord_data();
    void snippetInPlaceOfTheTypedWord();
    void snippetForDisplay_data();
    void snippetForDisplay();

    void sizeControlsExample();
    void sizeControls_data();
    void sizeControls();
    void barLeft_data();
    void barLeft();
    void dragBar_data();
    void dragBar();
    void outerWidth();

    void directoryOf_data();
    void directoryOf();
    void takeUntil_data();
    void takeUntil();
    void filterToNulls_data();
    void filterToNulls();
    void filterPairs_data();
    void filterPairs();
    void longPathName();
    void fileExists_data();
    void fileExists();
    void fileExistsUnreadableFolder();
};

// ---------------------------------------------------------------------------------------------
// Enter

void TestText::enter_data()
{
    // The new line repeats the tabs and spaces that begin the caret's line, as far as the caret.
    // In the first row the caret at 13 is behind four spaces and <b/>; CR LF plus four spaces are
    // 6 characters, so the caret ends at 19.
    QTest::addColumn<QString>("text");
    // The rows below wrap their numbers in qsizetype(...) because a plain literal is an int, and
    // Qt Test rejects a value whose type differs from its column's.
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qsizetype>("expectedCaret");
    QTest::addColumn<bool>("setCaret");

    QTest::newRow("four spaces, line end")
        << u"<a>\r\n    <b/>"_qs << qsizetype(13) << u"<a>\r\n    <b/>\r\n    "_qs << qsizetype(19)
        << true;
    QTest::newRow("tab and two spaces")
        << u"x\r\n\t  y"_qs << qsizetype(7) << u"x\r\n\t  y\r\n\t  "_qs << qsizetype(12) << true;
    QTest::newRow("first line, two spaces")
        << u"  ab\r\nc"_qs << qsizetype(4) << u"  ab\r\n  \r\nc"_qs << qsizetype(8) << true;
    // The line has two leading spaces, but they are behind the caret and so are not copied. CR LF
    // alone goes in: 5 + 2 = 7.
    QTest::newRow("start of a line behind its CR LF")
        << u"  a\r\n  b"_qs << qsizetype(5) << u"  a\r\n\r\n  b"_qs << qsizetype(7) << true;
    // Two of the four spaces are in front of the caret and are copied; the other two move down
    // with the y. The y thus keeps its four spaces: 2 copied + 2 moved.
    QTest::newRow("inside the leading spaces")
        << u"x\r\n    y"_qs << qsizetype(5) << u"x\r\n  \r\n    y"_qs << qsizetype(9) << true;
    QTest::newRow("line begins with another character")
        << u"a\r\nb  c"_qs << qsizetype(6) << u"a\r\nb  \r\nc"_qs << qsizetype(8) << true;
    // At position 0 the break goes in, but the edit reports setCaret false and a caret of 0, not
    // 2. The next row expects the same of an empty text.
    QTest::newRow("position 0") << u"  abc"_qs << qsizetype(0) << u"\r\n  abc"_qs << qsizetype(0)
                                << false;
    QTest::newRow("empty text") << QString() << qsizetype(0) << u"\r\n"_qs << qsizetype(0) << false;
    QTest::newRow("tabs and spaces mixed, in their order")
        << u" \t x"_qs << qsizetype(4) << u" \t x\r\n \t "_qs << qsizetype(9) << true;
    QTest::newRow("line of indentation only")
        << u"    "_qs << qsizetype(4) << u"    \r\n    "_qs << qsizetype(10) << true;
    QTest::newRow("behind a final CR LF")
        << u"  a\r\n"_qs << qsizetype(5) << u"  a\r\n\r\n"_qs << qsizetype(7) << true;
    // The CR in front of the caret has its LF behind it, so that CR LF is not in front of the
    // caret: the line is the one the CR ends.
    QTest::newRow("between CR and LF")
        << u"  a\r\n b"_qs << qsizetype(4) << u"  a\r\r\n  \n b"_qs << qsizetype(8) << true;
    // With LF not counted as a break, the caret's line starts at position 0, so the two spaces in
    // front of the a are copied even though the caret stands behind the b.
    QTest::newRow("lone LF does not end the line")
        << u"  a\nb"_qs << qsizetype(5) << u"  a\nb\r\n  "_qs << qsizetype(9) << true;
    QTest::newRow("caret past the end is the end")
        << u"  a"_qs << qsizetype(99) << u"  a\r\n  "_qs << qsizetype(7) << true;

    // Beyond every 16-bit position and line count.
    const QString big = repeatedLines(u"\t  line"_qs, 40000);
    // 40000 lines of 7 characters and 39999 breaks of 2 make 359998, well past 65535. The check
    // below keeps the two big rows meaningful if the line is ever shortened.
    const qsizetype end = big.size();
    QVERIFY(end > 40000);
    QTest::newRow("40000 lines, caret at the end")
        << big << end << big + u"\r\n\t  "_qs << end + 5 << true;
    // The last line is 7 characters long, a tab, two spaces and "line", so this is its first
    // position. A caret 2 further on has the tab and one space in front of it; CR LF, tab and
    // space add 4, which gives lastLine + 6. Changing the repeated line means changing the 7 as
    // well.
    const qsizetype lastLine = end - 7;  // behind the last CR LF
    QTest::newRow("40000 lines, caret inside the last indentation")
        << big << lastLine + 2 << big.left(lastLine + 2) + u"\r\n\t "_qs + big.mid(lastLine + 2)
        << lastLine + 6 << true;
}

void TestText::enter()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, caret);
    QFETCH(QString, expected);
    QFETCH(qsizetype, expectedCaret);
    QFETCH(bool, setCaret);

    // Enter removes nothing, and a caret beyond the text is pulled back to its end: 99 in a text
    // of 3 characters gives position 3, and with CR LF and two spaces a caret of 7. The position
    // is checked apart from the text because equal characters side by side could hide a shifted
    // insertion.
    const TextEdit edit = editing::insertIndentedNewLine(text, caret);
    QCOMPARE(edit.removed, qsizetype(0));
    QCOMPARE(edit.position, qMin(caret, text.size()));
    QCOMPARE(edit.applyTo(text), expected);
    QCOMPARE(edit.caret, expectedCaret);
    QCOMPARE(edit.setCaret, setCaret);
}

// Panes may pass just the caret's line: the edit is the same, shifted by the line's start.
void TestText::enterReadsOnlyTheCaretLine()
{
    const QString text = u"<a>\r\n\t <b>text</b>\r\n</a>"_qs;
    const qsizetype lineStart = 5;
    const qsizetype caret = text.indexOf(u"</b>") + 4;
    const qsizetype lineEnd = text.indexOf(u"\r\n", lineStart);

    // The caret is at 18, the end of the middle line, which starts at 5. Given that line alone the
    // caret is 13, and adding 5 to the returned position and caret must lead back to the whole
    // text's 18 and 22.
    const TextEdit whole = editing::insertIndentedNewLine(text, caret);
    const TextEdit line = editing::insertIndentedNewLine(
        QStringView(text).sliced(lineStart, lineEnd - lineStart), caret - lineStart);
    QCOMPARE(line.inserted, whole.inserted);
    QCOMPARE(line.position + lineStart, whole.position);
    QCOMPARE(line.caret + lineStart, whole.caret);
    QCOMPARE(whole.inserted, u"\r\n\t "_qs);
}

// ---------------------------------------------------------------------------------------------
// Tab replacement

void TestText::tabs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // A tab in the unbroken run at the start of a line becomes two spaces; the first other
    // character ends the run, and tabs behind it stay.
    QTest::newRow("two tabs then x") << u"\t\tx"_qs << u"    x"_qs;
    QTest::newRow("tabs alone") << u"\t\t\t"_qs << u"      "_qs;
    QTest::newRow("space-led line keeps its tabs") << u" \tx\t"_qs << u" \tx\t"_qs;
    QTest::newRow("inner tab stays") << u"a\tb"_qs << u"a\tb"_qs;
    // The space ends the run after one tab, so two spaces come from that tab, the third is the
    // original one, and the second tab survives.
    QTest::newRow("tab, space, tab, x") << u"\t \tx"_qs << u"   \tx"_qs;
    QTest::newRow("every line, empty lines and final CR LF kept")
        << u"\tA\r\n\r\n\t\tB\r\n x\r\n"_qs << u"  A\r\n\r\n    B\r\n x\r\n"_qs;
    QTest::newRow("empty text") << QString() << QString();
    QTest::newRow("no tab at all") << u"a\r\nb"_qs << u"a\r\nb"_qs;
    QTest::newRow("lone LF does not split") << u"a\n\tb"_qs << u"a\n\tb"_qs;
    QTest::newRow("lone CR does not split") << u"a\r\tb"_qs << u"a\r\tb"_qs;
    // The first CR is a character of its line and the CR LF behind it is the break. The tab
    // therefore starts a new line and is replaced, unlike the tab behind a lone CR in the row
    // above.
    QTest::newRow("CR in front of a CR LF") << u"\r\r\n\tx"_qs << u"\r\r\n  x"_qs;
    QTest::newRow("text ends in a CR") << u"\tx\r"_qs << u"  x\r"_qs;
    QTest::newRow("Japanese text") << u"\t<xsl:text>変換</xsl:text>\r\n\t\t値"_qs
                                   << u"  <xsl:text>変換</xsl:text>\r\n    値"_qs;

    // A long single run, where replacing doubles the length: 20000 tabs become 40000 spaces.
    QTest::newRow("a run of 20000 tabs")
        << QString(20000, u'\t') + u'x' << QString(40000, u' ') + u'x';
    QTest::newRow("40000 lines") << repeatedLines(u"\tx\ty"_qs, 40000)
                                 << repeatedLines(u"  x\ty"_qs, 40000);
}

void TestText::tabs()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(editing::replaceLeadingTabs(text), expected);
}

void TestText::tabsInOneLine_data()
{
    // This variant is given one line and no breaks, and follows the same rule for the leading run
    // as the whole-text function.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("leading run") << u"\t\tx\t"_qs << u"    x\t"_qs;
    QTest::newRow("space first") << u" \tx"_qs << u" \tx"_qs;
    QTest::newRow("empty") << QString() << QString();
}

void TestText::tabsInOneLine()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(editing::replaceLeadingTabsInLine(line), expected);
}

// ---------------------------------------------------------------------------------------------
// Snippet insertion

void TestText::snippet_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<QString>("expected");

    // Snippets store LF between their lines. On insertion an LF becomes CR LF followed by as many
    // spaces as lead the caret's line in front of the caret; the snippet's first line gets none,
    // since it continues the line it lands in.
    const QString s = u"<a>\n<b/>\n</a>"_qs;
    QTest::newRow("line end, four spaces") << u"<x>\r\n    <y>\r\nz"_qs << qsizetype(12) << s
                                           << u"<x>\r\n    <y><a>\r\n    <b/>\r\n    </a>\r\nz"_qs;
    QTest::newRow("first line, four spaces")
        << u"    <y>"_qs << qsizetype(7) << s << u"    <y><a>\r\n    <b/>\r\n    </a>"_qs;
    QTest::newRow("position 0") << u"    <y>"_qs << qsizetype(0) << s
                                << u"<a>\r\n<b/>\r\n</a>    <y>"_qs;
    // Here Enter and snippets differ: Enter copies tabs, while a snippet counts spaces from the
    // line's start and stops at the first other character. A leading tab gives 0, and in the next
    // row the two spaces behind the tab do not count.
    QTest::newRow("tab-led line counts 0")
        << u"\t  <y>"_qs << qsizetype(6) << s << u"\t  <y><a>\r\n<b/>\r\n</a>"_qs;
    QTest::newRow("two spaces, tab, two spaces count 2")
        << u"  \t  <y>"_qs << qsizetype(8) << s << u"  \t  <y><a>\r\n  <b/>\r\n  </a>"_qs;
    QTest::newRow("inside the leading spaces")
        << u"x\r\n    <y>"_qs << qsizetype(5) << s << u"x\r\n  <a>\r\n  <b/>\r\n  </a>  <y>"_qs;
    QTest::newRow("single line goes in unchanged")
        << u"  a\r\n  b"_qs << qsizetype(8) << u"<c/>"_qs << u"  a\r\n  b<c/>"_qs;
    QTest::newRow("empty snippet") << u"  a"_qs << qsizetype(2) << QString() << u"  a"_qs;
    QTest::newRow("final LF indents the caret's new line")
        << u"  a"_qs << qsizetype(3) << u"<c/>\n"_qs << u"  a<c/>\r\n  "_qs;
    QTest::newRow("lone LF in the pane does not end the line")
        << u"  a\n b"_qs << qsizetype(6) << u"1\n2"_qs << u"  a\n b1\r\n  2"_qs;
    // The CR is an ordinary character to the conversion, so "1\r\n2" ends up with two CRs in front
    // of its LF. Snippets are expected to hold bare LFs.
    QTest::newRow("a stored CR is copied, its LF converted")
        << u" a"_qs << qsizetype(2) << u"1\r\n2"_qs << u" a1\r\r\n 2"_qs;
    QTest::newRow("Japanese snippet")
        << u"  "_qs << qsizetype(2) << u"<xsl:text>値</xsl:text>\n次"_qs
        << u"  <xsl:text>値</xsl:text>\r\n  次"_qs;

    const QString big = repeatedLines(u"   line"_qs, 40000);
    QTest::newRow("40000 lines, caret at the end")
        << big << big.size() << s << big + u"<a>\r\n   <b/>\r\n   </a>"_qs;
}

void TestText::snippet()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, caret);
    QFETCH(QString, snippet);
    QFETCH(QString, expected);

    // Unlike Enter, an insertion at position 0 asks for the caret to be set, as does an empty
    // snippet. As nothing is removed, the growth of the text is the length inserted: "<c/>\n"
    // behind "  a" grows it from 3 to 11, so the caret goes from 3 to 11.
    const TextEdit edit = dictionary::insertSnippet(text, caret, snippet);
    QCOMPARE(edit.removed, qsizetype(0));
    QCOMPARE(edit.position, caret);
    QCOMPARE(edit.applyTo(text), expected);
    // The caret ends directly behind the snippet.
    QCOMPARE(edit.caret, caret + expected.size() - text.size());
    QVERIFY(edit.setCaret);
}

void TestText::snippetInPlaceOfTheTypedWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<qsizetype>("replacing");
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<QString>("expected");

    // replacing counts the characters in front of the caret that give way. Here the 3 of "val" go,
    // and the rest of the text behind the caret stays.
    QTest::newRow("the typed word goes") << u"ab val cd"_qs << qsizetype(6) << qsizetype(3)
                                         << u"value"_qs << u"ab value cd"_qs;
    // The typed < is not among the 3 characters counted, yet it goes too, because the snippet
    // brings its own; otherwise the result would begin with "<<". The next row shows it staying
    // when the snippet has none.
    QTest::newRow("a snippet with its own < takes the typed one too")
        << u"  <val"_qs << qsizetype(6) << qsizetype(3) << u"<xsl:value-of/>"_qs
        << u"  <xsl:value-of/>"_qs;
    QTest::newRow("a < stays in front of a snippet without one")
        << u"<val"_qs << qsizetype(4) << qsizetype(3) << u"value"_qs << u"<value"_qs;
    // A count of 9 with 2 characters in front of the caret removes those 2 instead of reaching
    // before the start of the text.
    QTest::newRow("more than in front of the caret is what there is")
        << u"va"_qs << qsizetype(2) << qsizetype(9) << u"<b/>"_qs << u"<b/>"_qs;
}

void TestText::snippetInPlaceOfTheTypedWord()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, caret);
    QFETCH(qsizetype, replacing);
    QFETCH(QString, snippet);
    QFETCH(QString, expected);
    const TextEdit edit = dictionary::replaceWithSnippet(text, caret, snippet, replacing);
    QCOMPARE(edit.applyTo(text), expected);
    // Checked against the edit itself, since the removed part makes the length sum used for plain
    // insertion wrong here. The first row ends with the caret at 8, behind "value".
    QCOMPARE(edit.position + edit.inserted.size(), edit.caret);
}

void TestText::snippetForDisplay_data()
{
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<QString>("expected");
    // For display the LFs become CR LF and no spaces are added, as there is no caret line to take
    // them from.
    QTest::newRow("two lines") << u"a\nb"_qs << u"a\r\nb"_qs;
    QTest::newRow("empty lines and a final LF") << u"a\n\nb\n"_qs << u"a\r\n\r\nb\r\n"_qs;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("no indentation added") << u"  a\n  b"_qs << u"  a\r\n  b"_qs;
}

void TestText::snippetForDisplay()
{
    QFETCH(QString, snippet);
    QFETCH(QString, expected);
    QCOMPARE(dictionary::snippetForDisplay(snippet), expected);
}

// ---------------------------------------------------------------------------------------------
// Splitter layout

void TestText::sizeControlsExample()
{
    // The frame starts 40 right of the split and is W - split - 190 wide: 9000 - 3180 - 190 =
    // 5630. The bar, 150 wide from 3180, reaches 3330 and so overlaps the frame, which starts at
    // 3220. The XSL box begins 1920 down and takes the rest of the height, 6000 - 1920 = 4080.
    const layout::Layout l = layout::sizeControls(9000, 6000, 3180);
    QCOMPARE(l.split, 3180.0);
    QCOMPARE(l.txtXML.left, 0.0);
    QCOMPARE(l.txtXML.top, 0.0);
    QCOMPARE(l.txtXML.width, 3180.0);
    QCOMPARE(l.txtXML.height, 6000.0);
    QCOMPARE(l.imgSplitter.left, 3180.0);
    QCOMPARE(l.imgSplitter.top, 0.0);
    QCOMPARE(l.imgSplitter.width, 150.0);
    QCOMPARE(l.imgSplitter.height, 6000.0);
    QCOMPARE(l.fraBase.left, 3220.0);
    QCOMPARE(l.fraBase.top, 0.0);
    QCOMPARE(l.fraBase.width, 5630.0);
    QCOMPARE(l.fraBase.height, 6000.0);
    QCOMPARE(l.txtXSL.left, 0.0);
    QCOMPARE(l.txtXSL.top, 1920.0);
    QCOMPARE(l.txtXSL.width, 5630.0);
    QCOMPARE(l.txtXSL.height, 4080.0);
    QCOMPARE(l.txtDescriptionWidth, 5630.0);
}

void TestText::sizeControls_data()
{
    QTest::addColumn<double>("W");
    QTest::addColumn<double>("H");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("split");
    QTest::addColumn<double>("frameWidth");
    QTest::addColumn<double>("xslHeight");

    // The split is held between 500 and W - 500. With W 9000 an x of 100 becomes 500 and an x of
    // 8800 becomes 8500.
    QTest::newRow("beyond the left end") << 9000.0 << 6000.0 << 100.0 << 500.0 << 8310.0 << 4080.0;
    QTest::newRow("exactly at the left bound")
        << 9000.0 << 6000.0 << 500.0 << 500.0 << 8310.0 << 4080.0;
    QTest::newRow("beyond the right end")
        << 9000.0 << 6000.0 << 8800.0 << 8500.0 << 310.0 << 4080.0;
    // Below W 1000 the two bounds cross: the right one is 800 - 500 = 300, less than 500. The
    // right bound is applied last, so both rows with W 800 end at 300 whatever side x came from.
    QTest::newRow("W 800: the right bound wins")
        << 800.0 << 6000.0 << 3180.0 << 300.0 << 310.0 << 4080.0;
    QTest::newRow("W 800, x below 500 too") << 800.0 << 6000.0 << 100.0 << 300.0 << 310.0 << 4080.0;
    QTest::newRow("widening keeps the split")
        << 12000.0 << 6000.0 << 3180.0 << 3180.0 << 8630.0 << 4080.0;
    // The height is not held at 0: 1000 - 1920 = -920 is passed on, so whoever uses the result has
    // to cope with a negative height.
    QTest::newRow("short window: negative XSL height")
        << 9000.0 << 1000.0 << 3180.0 << 3180.0 << 5630.0 << -920.0;
}

void TestText::sizeControls()
{
    QFETCH(double, W);
    QFETCH(double, H);
    QFETCH(double, x);
    QFETCH(double, split);
    QFETCH(double, frameWidth);
    QFETCH(double, xslHeight);

    const layout::Layout l = layout::sizeControls(W, H, x);
    QCOMPARE(l.split, split);
    QCOMPARE(l.txtXML.width, split);
    QCOMPARE(l.imgSplitter.left, split);
    QCOMPARE(l.fraBase.left, split + 40);
    QCOMPARE(l.fraBase.width, frameWidth);
    QCOMPARE(l.txtXSL.width, frameWidth);
    QCOMPARE(l.txtDescriptionWidth, frameWidth);
    QCOMPARE(l.txtXSL.height, xslHeight);
    QCOMPARE(l.fraBase.height, H);
    QCOMPARE(l.imgSplitter.height, H);
}

void TestText::barLeft_data()
{
    QTest::addColumn<double>("W");
    QTest::addColumn<double>("p");
    QTest::addColumn<double>("expected");
    // The bounds are those of sizeControls, 500 and W - 500, but they are applied differently when
    // they cross, as the two W 800 rows show.
    QTest::newRow("inside") << 9000.0 << 4000.0 << 4000.0;
    QTest::newRow("beyond the left end") << 9000.0 << 100.0 << 500.0;
    QTest::newRow("negative mouse position") << 9000.0 << -300.0 << 500.0;
    QTest::newRow("beyond the right end") << 9000.0 << 8800.0 << 8500.0;
    // One bound is applied, not both in turn, and the lower is tested first: 400 is under 500 and
    // becomes 500, although that is beyond the right bound of 300. In the next row 600 passes the
    // lower test and is cut to 300. Clamping twice would give both rows the same answer.
    QTest::newRow("W 800: the lower bound wins") << 800.0 << 400.0 << 500.0;
    QTest::newRow("W 800, p above both bounds") << 800.0 << 600.0 << 300.0;
}

void TestText::barLeft()
{
    QFETCH(double, W);
    QFETCH(double, p);
    QFETCH(double, expected);
    QCOMPARE(layout::barLeftFor(W, p), expected);
}

void TestText::dragBar_data()
{
    QTest::addColumn<double>("handleWidth");
    QTest::addColumn<double>("barWidth");
    // The width is rounded to a whole number and then halved without remainder: 150.6 gives 151
    // and then 75, 149.4 gives 149 and then 74. Halving before rounding would give 75 for 149.4.
    QTest::newRow("150") << 150.0 << 75.0;
    QTest::newRow("odd width drops the remainder") << 151.0 << 75.0;
    QTest::newRow("rounded up first") << 150.6 << 75.0;
    QTest::newRow("rounded down first") << 149.4 << 74.0;
}

void TestText::dragBar()
{
    QFETCH(double, handleWidth);
    QFETCH(double, barWidth);
    // The drag bar keeps the handle's left and top and is 20 shorter than it: 6000 - 20 = 5980.
    const layout::Rect bar = layout::dragBarAtStart({3180, 0, handleWidth, 6000});
    QCOMPARE(bar.left, 3180.0);
    QCOMPARE(bar.top, 0.0);
    QCOMPARE(bar.width, barWidth);
    QCOMPARE(bar.height, 5980.0);
}

void TestText::outerWidth()
{
    // There is a least width of 500, the bound itself included, and 9000 passes unchanged.
    QCOMPARE(layout::clampOuterWidth(400), 500.0);
    QCOMPARE(layout::clampOuterWidth(500), 500.0);
    QCOMPARE(layout::clampOuterWidth(9000), 9000.0);
}

// ---------------------------------------------------------------------------------------------
// Path helpers

void TestText::directoryOf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
#ifdef _WIN32
    QTest::newRow("folder") << u"C:\\data\\a.xml"_qs << u"C:\\data"_qs;
    // A drive root loses its backslash, so the result is the same as for the drive-relative path
    // below. Code that appends a separator and a name gets the root's path back, not the relative
    // one.
    QTest::newRow("drive root") << u"C:\\a.xml"_qs << u"C:"_qs;
    QTest::newRow("drive-relative") << u"C:a.xml"_qs << u"C:"_qs;
    QTest::newRow("name only") << u"a.xml"_qs << QString();
#else
    QTest::newRow("folder") << u"/data/a.xml"_qs << u"/data"_qs;
    QTest::newRow("deeper") << u"/home/u/xsl/変換.xsl"_qs << u"/home/u/xsl"_qs;
    // Cutting at the last separator would leave nothing, which is the answer for a bare name;
    // keeping the slash tells a file in the root from a relative one.
    QTest::newRow("root keeps its separator") << u"/a.xml"_qs << u"/"_qs;
    QTest::newRow("the root itself") << u"/"_qs << u"/"_qs;
    QTest::newRow("name only") << u"a.xml"_qs << QString();
    QTest::newRow("relative") << u"data/a.xml"_qs << u"data"_qs;
    QTest::newRow("trailing separator") << u"/data/"_qs << u"/data"_qs;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("backslash is a name character") << u"C:\\data\\a.xml"_qs << QString();
#endif
}

void TestText::directoryOf()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(files::DirectoryOf(path), expected);
}

void TestText::takeUntil_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qsizetype>("startAfter");

    // start counts from 1, and values below 1 are raised to 1 in the caller's variable as well.
    QTest::newRow("start 0 reads from the first character")
        << u"abc|def"_qs << qsizetype(0) << u"abc"_qs << qsizetype(1);
    QTest::newRow("negative start") << u"abc|def"_qs << qsizetype(-7) << u"abc"_qs << qsizetype(1);
    QTest::newRow("behind the delimiter")
        << u"abc|def"_qs << qsizetype(5) << u"def"_qs << qsizetype(5);
    // Position 4 is the delimiter itself: the piece is empty and start stays there. To walk a list
    // the caller steps over the piece and its delimiter, here 1 + 3 + 1 = 5 for "def".
    QTest::newRow("delimiter at start")
        << u"abc|def"_qs << qsizetype(4) << QString() << qsizetype(4);
    QTest::newRow("last character") << u"abc"_qs << qsizetype(3) << u"c"_qs << qsizetype(3);
    QTest::newRow("one past the end") << u"abc"_qs << qsizetype(4) << QString() << qsizetype(4);
    QTest::newRow("empty text") << QString() << qsizetype(0) << QString() << qsizetype(1);
}

void TestText::takeUntil()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, start);
    QFETCH(QString, expected);
    QFETCH(qsizetype, startAfter);
    // The function changes start through its argument, so the check of start has to follow the
    // call.
    QCOMPARE(files::TakeUntil(text, start, u'|'), expected);
    QCOMPARE(start, startAfter);
}

void TestText::filterToNulls_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    const QChar nul(0);
    // A bar becomes a NUL and one more NUL closes the string, so n bars give n + 1 NULs: one for
    // the empty filter, three for "||".
    QTest::newRow("one pair") << u"XML ﾌｧｲﾙ|*.XML"_qs << u"XML ﾌｧｲﾙ"_qs + nul + u"*.XML"_qs + nul;
    QTest::newRow("empty gives one NUL") << QString() << QString(nul);
    QTest::newRow("two pairs") << u"A|*.a|B|*.b"_qs
                               << u"A"_qs + nul + u"*.a"_qs + nul + u"B"_qs + nul + u"*.b"_qs + nul;
    QTest::newRow("separators only") << u"||"_qs << QString(3, nul);
}

void TestText::filterToNulls()
{
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(files::FilterToNulls(filter), expected);
}

void TestText::filterPairs_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // Description and pattern are taken two at a time and joined as "description (pattern)". A
    // last description without a pattern gives no entry, and neither does the empty piece behind a
    // trailing bar. Semicolons in a pattern list become spaces.
    QTest::newRow("one pair") << u"XML ﾌｧｲﾙ|*.XML"_qs << QStringList {u"XML ﾌｧｲﾙ (*.XML)"_qs};
    QTest::newRow("empty") << QString() << QStringList {};
    QTest::newRow("two pairs") << u"XSL ﾌｧｲﾙ|*.XSL|html ﾌｧｲﾙ|*.html"_qs
                               << QStringList {u"XSL ﾌｧｲﾙ (*.XSL)"_qs, u"html ﾌｧｲﾙ (*.html)"_qs};
    QTest::newRow("odd trailing description dropped")
        << u"A|*.a|B"_qs << QStringList {u"A (*.a)"_qs};
    QTest::newRow("trailing separator") << u"A|*.a|"_qs << QStringList {u"A (*.a)"_qs};
    QTest::newRow("pattern list") << u"XML|*.xml;*.xsl"_qs << QStringList {u"XML (*.xml *.xsl)"_qs};
}

void TestText::filterPairs()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(files::filterPairs(filter), expected);
}

void TestText::longPathName()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The canonical path has no links in it, so the comparisons do not depend on how the system's
    // temporary folder is reached.
    const QString root = QDir(tmp.path()).canonicalPath();
    const QChar sep = files::pathSeparator();
    const QString sub = root + sep + u"sub"_qs;
    QVERIFY(QDir().mkdir(sub));
    const QString file = sub + sep + u"変換.xml"_qs;
    QVERIFY(touch(file));

    QCOMPARE(files::ToLongPathName(QString()), QString());
    // A bare name comes back as it is, although this test makes no such file in the current
    // folder. Below, a missing component of a longer path is dropped instead.
    QCOMPARE(files::ToLongPathName(u"a.xml"_qs), u"a.xml"_qs);
    QCOMPARE(files::ToLongPathName(file), file);
    QCOMPARE(files::ToLongPathName(sub + sep), sub);
    // Missing components add nothing, and nor does anything behind them.
    QCOMPARE(files::ToLongPathName(root + sep + u"missing"_qs + sep + u"sub"_qs), root);
    QCOMPARE(files::ToLongPathName(sub + sep + u"missing.xml"_qs), sub);
    // A NUL inside the path gives an empty result, not the part in front of it.
    QCOMPARE(files::ToLongPathName(u"a"_qs + QChar(0) + u"/b"_qs), QString());
}

void TestText::fileExists_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<files::Existence>("expected");
    QTest::newRow("regular file") << u"a.xml"_qs << files::Existence::Exists;
    QTest::newRow("hidden file") << u".hidden.xml"_qs << files::Existence::Exists;
    // Exists is meant for files: a folder of that name is there but counts as Absent.
    QTest::newRow("folder") << u"folder"_qs << files::Existence::Absent;
    QTest::newRow("missing") << u"missing.xml"_qs << files::Existence::Absent;
    QTest::newRow("in a missing folder") << u"nowhere/a.xml"_qs << files::Existence::Absent;
#ifndef _WIN32
    // These rows follow links to their end. A path that leads through a regular file, or a link
    // whose target is gone, is surely no file and gives Absent; a loop cannot be followed to an
    // answer and gives Unknown.
    QTest::newRow("below a file") << u"a.xml/b.xml"_qs << files::Existence::Absent;
    QTest::newRow("link to a file") << u"link"_qs << files::Existence::Exists;
    QTest::newRow("dangling link") << u"dangling"_qs << files::Existence::Absent;
    QTest::newRow("link loop") << u"loop1"_qs << files::Existence::Unknown;
#endif
}

void TestText::fileExists()
{
    QFETCH(QString, name);
    QFETCH(files::Existence, expected);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QDir dir(tmp.path());
    QVERIFY(touch(dir.filePath(u"a.xml"_qs)));
    QVERIFY(touch(dir.filePath(u".hidden.xml"_qs)));
    QVERIFY(dir.mkdir(u"folder"_qs));
#ifndef _WIN32
    // The targets are relative names, which the system resolves from the folder holding the link,
    // not from the current one. A link can be made before its target exists, which is what lets
    // loop1 and loop2 point at each other.
    QVERIFY(QFile::link(u"a.xml"_qs, dir.filePath(u"link"_qs)));
    QVERIFY(QFile::link(u"gone.xml"_qs, dir.filePath(u"dangling"_qs)));
    QVERIFY(QFile::link(u"loop2"_qs, dir.filePath(u"loop1"_qs)));
    QVERIFY(QFile::link(u"loop1"_qs, dir.filePath(u"loop2"_qs)));
#endif

    QCOMPARE(files::fileExists(dir.filePath(name)), expected);
}

// A file in a folder we may not search cannot be told apart from no file.
void TestText::fileExistsUnreadableFolder()
{
#ifdef _WIN32
    QSKIP("POSIX permissions");
#else
    // Permission bits do not stop root from searching a folder, so the answer would be Exists and
    // the test would fail for no fault of the function.
    if (::geteuid() == 0)
        QSKIP("root searches every folder");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString locked = tmp.filePath(u"locked"_qs);
    QVERIFY(QDir().mkdir(locked));
    QVERIFY(touch(locked + u"/a.xml"_qs));
    // Mode 0 takes away the search permission, so the system refuses to look up a.xml. The file
    // has to be created before this.
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
    // The answer is stored and compared after the mode is restored. QCOMPARE leaves the function
    // when it fails, and the temporary folder could then not be cleared away with the locked one
    // still inside.
    const files::Existence inside = files::fileExists(locked + u"/a.xml"_qs);
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    QCOMPARE(inside, files::Existence::Unknown);
#endif
}

// Runs with a QCoreApplication, so no display is needed. The class is defined in this source file,
// so the moc output has to be included behind it.
QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
