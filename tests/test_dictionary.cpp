// The keyword dictionary: start-up, the list and its cache, showing and inserting keywords, and
// the shipped dictionary itself.
#include "MainWindowTest.h"
#include "ScriptedDialogs.h"
#include "core/dictionary/KeywordDictionary.h"
#include "core/dictionary/SnippetInsert.h"
#include "core/proplist/XMLPropertyLoader.h"
#include "core/xml/XmlDocument.h"
#include "frmMainTestAccess.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace testsupport;

namespace {

// Writes the bytes and closes the file when `f` goes out of scope, so the content is on disk
// before a caller starts a window that reads it. QVERIFY returns from this helper only: if the
// open fails, the failure is recorded but the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The parts go in unescaped, so a caller that wants markup inside a snippet has to pass it as
// entities or as a CDATA section.
QByteArray keyword(const QByteArray& title, const QByteArray& text, const QByteArray& desc)
{
    return "<keyword><title>" + title + "</title><text>" + text + "</text><description>" + desc
        + "</description></keyword>";
}

// Titles run from k1 to k<count>, so the number in a title equals the keyword's index in the list,
// where index 0 is the blank entry.
QByteArray dictionaryOf(int count)
{
    QByteArray d = "<xslDictionary>";
    for (int i = 1; i <= count; ++i)
        d += keyword("k" + QByteArray::number(i), "t", "d");
    return d + "</xslDictionary>";
}

}  // namespace

// Runs each case against a real main window on a temporary program folder. Qt Test calls init()
// before each test function and each data row, which gives a fresh folder and a fresh dialog
// script. The test then calls start(), which puts xsldic.xml into that folder, builds the window
// and initializes it, and cleanup() closes the window again. Answers for dialogs must be queued
// before start(), because start-up itself may ask. Most checks compare the combo box with
// mstrKeywordXML, which share one index.
class TestDictionary : public MainWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listAndCache();
    void titleLessKeywordEndsList();
    void noLimitOf200_data();
    void noLimitOf200();
    void startupAsksForLocation_data();
    void startupAsksForLocation();
    void showKeyword();
    void insertSnippet_data();
    void insertSnippet();
    void insertIsOneUndoStepAndMarks();
    void shippedDictionary();
    void shippedSnippetsKeepStylesheetParsing();

private:
    // A main window on a program folder holding the given dictionary (none when empty).
    frmMain* start(const QByteArray& dictionary, bool expectStart = true);
};

void TestDictionary::init()
{
    // A new folder for each row keeps a dictionary written by one row from being found by the
    // next, which matters for the rows that need the file to be missing.
    m_dir = std::make_unique<QTemporaryDir>();
    m_dialogs = std::make_unique<ScriptedDialogs>();
}

void TestDictionary::cleanup()
{
    closeMainWindow();
}

// Gives the window when start-up ended as expected and null otherwise. A caller that expects a
// refused start therefore still gets a window to look at. The window stays owned by m_w.
frmMain* TestDictionary::start(const QByteArray& dictionary, bool expectStart)
{
    // Empty means that nothing is written, not that an empty file is. A test can thus put its own
    // file into the folder first and then call start(QByteArray()).
    if (!dictionary.isEmpty())
        writeFile(m_dir->filePath(QStringLiteral("xsldic.xml")), dictionary);
    m_w = std::make_unique<frmMain>(m_dir->path());
    const bool started = m_w->initialize();
    // The caller only sees a null pointer, so the actual result is logged here.
    if (started != expectStart)
        qWarning("start-up gave %d", int(started));
    return started == expectStart ? m_w.get() : nullptr;
}

void TestDictionary::listAndCache()
{
    frmMain* w = start("<?xml version=\"1.0\"?><xslDictionary>"
                       + keyword("one", "a", "first")
                       // properties in another order, and a fourth one
                       + "<keyword><description>D2</description><text>T2</text><extra>x</extra>"
                         "<title>two</title></keyword>"
                       + keyword("one", "&lt;x/&gt;", "dup") + "</xslDictionary>");
    QVERIFY(w);
    // Three keywords and the blank entry in front. The second "one" is kept as an entry of its
    // own.
    QCOMPARE(controls(*w).cmbXSL->count(), 4);
    QCOMPARE(controls(*w).cmbXSL->itemText(0), QString());
    QCOMPARE(controls(*w).cmbXSL->itemText(1), QStringLiteral("one"));
    QCOMPARE(controls(*w).cmbXSL->itemText(2), QStringLiteral("two"));
    QCOMPARE(controls(*w).cmbXSL->itemText(3), QStringLiteral("one"));
    QCOMPARE(w->mstrKeywordXML[0], QString());
    // The record is put together anew in the order title, text, description, whatever the order in
    // the file, and the fourth property is dropped.
    QCOMPARE(w->mstrKeywordXML[2],
             QStringLiteral("<title>two</title><text>T2</text><description>D2</description>"));
    // The snippet stays escaped in the record, so the record can be parsed as XML again. The
    // index, not the title, tells the two "one" entries apart.
    QCOMPARE(
        w->mstrKeywordXML[3],
        QStringLiteral("<title>one</title><text>&lt;x/&gt;</text><description>dup</description>"));
    // Slots beyond the last keyword exist up to 200 and are empty, so code that indexes by list
    // position finds no stale record there.
    for (std::size_t i = 4; i <= 200; ++i)
        QVERIFY(w->mstrKeywordXML[i].isEmpty());
    QVERIFY(m_dialogs->calls.empty());
}

// A keyword without a title element ends the reading: the blank entry and "one" are listed, and
// "three" behind the gap is not, although it is complete.
void TestDictionary::titleLessKeywordEndsList()
{
    frmMain* w =
        start("<xslDictionary>" + keyword("one", "a", "b") + "<keyword><text>t</text></keyword>"
              + keyword("three", "c", "d") + "</xslDictionary>");
    QVERIFY(w);
    QCOMPARE(controls(*w).cmbXSL->count(), 2);
}

// With 200 keywords the last one sits at index 200; with 250 the cache has to grow past that.
void TestDictionary::noLimitOf200_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("exactly 200") << 200;
    QTest::newRow("250") << 250;
}

void TestDictionary::noLimitOf200()
{
    QFETCH(int, count);
    frmMain* w = start(dictionaryOf(count));
    QVERIFY(w);
    QCOMPARE(controls(*w).cmbXSL->count(), count + 1);
    // Checked before the cache is indexed with count, since the blank entry at 0 makes count + 1
    // slots necessary.
    QVERIFY(w->mstrKeywordXML.size() >= std::size_t(count + 1));
    QVERIFY(w->mstrKeywordXML[std::size_t(count)].contains(
        QStringLiteral("<title>k%1</title>").arg(count)));
    // The last keyword is the one a fixed limit would lose, so it is also shown: its description
    // "d", a line break, then its snippet "t".
    controls(*w).cmbXSL->setCurrentIndex(count);
    w->cmbXSL_Click();
    QCOMPARE(controls(*w).txtDescription->text(), QStringLiteral("d\r\nt"));
}

// Each row puts a missing or unusable dictionary beside the program, so the location is asked for
// in every one. "starts" says whether the answer lets start-up go on.
void TestDictionary::startupAsksForLocation_data()
{
    QTest::addColumn<QByteArray>("beside");    // "" : no file beside the executable
    QTest::addColumn<bool>("answerWithGood");  // name a valid dictionary elsewhere
    QTest::addColumn<bool>("starts");
    // Well-formed XML with the wrong root. It has to be refused for its content, unlike the
    // unclosed root in the malformed row, which fails in the parser.
    const QByteArray otherRoot = "<?xml version=\"1.0\"?><other><a/></other>";
    QTest::newRow("missing, then cancel") << QByteArray() << false << false;
    QTest::newRow("missing, then a good file") << QByteArray() << true << true;
    QTest::newRow("malformed, then cancel") << QByteArray("<xslDictionary>") << false << false;
    QTest::newRow("another root with a declaration, then a good file") << otherRoot << true << true;
}

void TestDictionary::startupAsksForLocation()
{
    QFETCH(QByteArray, beside);
    QFETCH(bool, answerWithGood);
    QFETCH(bool, starts);
    // A second folder, so that the good file is not found without asking. It lives until the test
    // ends and so outlasts the start-up that reads from it.
    QTemporaryDir elsewhere;
    const QString good = elsewhere.filePath(QStringLiteral("mine.xml"));
    writeFile(good, dictionaryOf(3));
    // Queued before the start because the question comes up during initialize(). A null string
    // plays the part of cancel.
    m_dialogs->answerInput(answerWithGood ? good : QString());
    frmMain* w = start(beside, starts);
    // Non-null also in the cancel rows: start() was told to expect the refusal.
    QVERIFY(w);
    // One question and no more. The size is checked first because the next line takes element 0.
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    const auto& c = m_dialogs->calls[0];
    QCOMPARE(c.kind, QStringLiteral("inputBox"));
    QCOMPARE(c.text, QStringLiteral("構文テキスト(xsldic.xml)の場所を指定してください。"));
    QCOMPARE(c.title, QStringLiteral("Tolvane"));
    // The box proposes the place where the file was looked for in the program folder.
    QCOMPARE(c.preset, m_dir->filePath(QStringLiteral("xsldic.xml")));
    // The three keywords of the chosen file and the blank entry; a refused start has no list to
    // check.
    if (starts)
        QCOMPARE(controls(*w).cmbXSL->count(), 4);
    QVERIFY(!w->isVisible());
}

void TestDictionary::showKeyword()
{
    frmMain* w =
        start("<xslDictionary>" + keyword("two lines", "a\nb", "d\nsecond")
              + keyword("no description", "s", "") + keyword("", "x", "y") + "</xslDictionary>");
    QVERIFY(w);
    w->show();
    controls(*w).cmbXSL->setCurrentIndex(1);
    w->cmbXSL_Click();
    // The snippet's LF become CR LF. The description goes into the box as it stands; the box
    // shows its lone LF as a line break, which reads back as CR LF.
    QCOMPARE(controls(*w).txtDescription->text(), QStringLiteral("d\r\nsecond\r\na\r\nb"));
    controls(*w).cmbXSL->setCurrentIndex(2);
    w->cmbXSL_Click();
    // An empty description still gets its line break, so the box starts with an empty line in
    // front of the snippet.
    QCOMPARE(controls(*w).txtDescription->text(), QStringLiteral("\r\ns"));
    // The blank entry and an empty title leave the box as it was.
    for (int i : {0, 3}) {
        controls(*w).cmbXSL->setCurrentIndex(i);
        w->cmbXSL_Click();
        QCOMPARE(controls(*w).txtDescription->text(), QStringLiteral("\r\ns"));
    }
    // Choosing through the list itself.
    controls(*w).cmbXSL->setFocus();
    // Going back to the blank entry leaves the old text standing, so the change seen below can
    // only come from the key press that moves on to index 1.
    controls(*w).cmbXSL->setCurrentIndex(0);
    QTest::keyClick(controls(*w).cmbXSL, Qt::Key_Down);
    // Here the handler is not called by hand; the wait gives the event loop time to deliver the
    // change.
    QTRY_COMPARE(controls(*w).txtDescription->text(), QStringLiteral("d\r\nsecond\r\na\r\nb"));
}

// Caret positions count CR LF as two. A snippet's further lines are indented by the spaces that
// lead the caret's line, counted only up to the first other character and only in front of the
// caret.
void TestDictionary::insertSnippet_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("selection");
    QTest::addColumn<int>("keyword");  // 1: two lines, 2: one line, 3: empty
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caretAfter");
    // The caret at 8 is the end of the text. The snippet takes 3 + 2 + 4 + 4 = 13 characters with
    // its line break and four spaces of indent, which puts the caret at 21.
    QTest::newRow("line end, four spaces") << QStringLiteral("a\r\n    b") << 8 << 0 << 1
                                           << QStringLiteral("a\r\n    b<p>\r\n    </p>") << 21;
    QTest::newRow("first line, four spaces")
        << QStringLiteral("    b") << 5 << 0 << 1 << QStringLiteral("    b<p>\r\n    </p>") << 18;
    // Nothing stands in front of the caret, so there is no indent, although the line itself begins
    // with two spaces.
    QTest::newRow("at 0") << QStringLiteral("  b") << 0 << 0 << 1
                          << QStringLiteral("<p>\r\n</p>  b") << 9;
    // A tab ends the count at once: the spaces behind it do not matter and the second line starts
    // at the margin.
    QTest::newRow("tab-led line") << QStringLiteral("\t  b") << 4 << 0 << 1
                                  << QStringLiteral("\t  b<p>\r\n</p>") << 13;
    // Only the two spaces before the tab count, so the insert is 11 characters long and the caret
    // goes from 6 to 17.
    QTest::newRow("two spaces, tab, two spaces")
        << QStringLiteral("  \t  b") << 6 << 0 << 1 << QStringLiteral("  \t  b<p>\r\n  </p>") << 17;
    // The caret splits the four spaces: two are in front of it and become the indent, two move
    // behind the snippet.
    QTest::newRow("inside leading spaces")
        << QStringLiteral("    b") << 2 << 0 << 1 << QStringLiteral("  <p>\r\n  </p>  b") << 13;
    // The selected "y" is not replaced. The snippet goes in at the start of the selection: 1 + 6 =
    // 7.
    QTest::newRow("selection stays behind")
        << QStringLiteral("xyz") << 1 << 1 << 2 << QStringLiteral("x<one/>yz") << 7;
    QTest::newRow("single line") << QStringLiteral("ab") << 1 << 0 << 2
                                 << QStringLiteral("a<one/>b") << 7;
    QTest::newRow("empty snippet")
        << QStringLiteral("ab") << 1 << 0 << 3 << QStringLiteral("ab") << 1;
}

void TestDictionary::insertSnippet()
{
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(int, selection);
    QFETCH(int, keyword);
    QFETCH(QString, after);
    QFETCH(int, caretAfter);
    // The fetched variable `keyword` hides the helper of the same name, hence the leading `::`.
    // Entities and CDATA are both used, as a dictionary may escape its markup either way.
    frmMain* w = start("<xslDictionary>" + ::keyword("two", "&lt;p&gt;\n&lt;/p&gt;", "d")
                       + ::keyword("one", "<![CDATA[<one/>]]>", "d") + ::keyword("empty", "", "d")
                       + "</xslDictionary>");
    QVERIFY(w);
    w->show();
    controls(*w).txtXSL->setText(before);
    controls(*w).txtXSL->setSelStart(caret);
    if (selection) {
        controls(*w).txtXSL->select(caret, caret + selection);
    }
    // Cleared after the text is set, so that the check below speaks of the insert alone.
    w->mblnXSLChanged = false;
    controls(*w).cmbXSL->setCurrentIndex(keyword);
    QTest::mouseClick(controls(*w).cmdInsert, Qt::LeftButton);
    QCOMPARE(controls(*w).txtXSL->text(), after);
    QCOMPARE(controls(*w).txtXSL->selStart(), qsizetype(caretAfter));
    // Holds for the empty snippet as well: Insert on a chosen keyword marks the stylesheet as
    // changed even when the text stays the same.
    QVERIFY(w->mblnXSLChanged);
    // The blank entry inserts nothing.
    controls(*w).cmbXSL->setCurrentIndex(0);
    QTest::mouseClick(controls(*w).cmdInsert, Qt::LeftButton);
    QCOMPARE(controls(*w).txtXSL->text(), after);
}

void TestDictionary::insertIsOneUndoStepAndMarks()
{
    frmMain* w = start("<xslDictionary>" + keyword("two", "&lt;p&gt;\n&lt;/p&gt;", "d")
                       + "</xslDictionary>");
    QVERIFY(w);
    w->show();
    controls(*w).txtXSL->setFocus();
    // Typed rather than set, so that these characters are in the undo history and the last undo
    // has something to stop at.
    QTest::keyClicks(controls(*w).txtXSL, QStringLiteral("  x"));
    controls(*w).cmbXSL->setCurrentIndex(1);
    QTest::mouseClick(controls(*w).cmdInsert, Qt::LeftButton);
    QCOMPARE(controls(*w).txtXSL->text(), QStringLiteral("  x<p>\r\n  </p>"));
    controls(*w).txtXSL->setFocus();
    // Typing on behind the snippet is a step of its own, the snippet one more.
    QTest::keyClicks(controls(*w).txtXSL, QStringLiteral("ab"));
    QCOMPARE(controls(*w).txtXSL->text(), QStringLiteral("  x<p>\r\n  </p>ab"));
    QTest::keyClick(controls(*w).txtXSL, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(controls(*w).txtXSL->text(), QStringLiteral("  x<p>\r\n  </p>"));
    // One undo takes away both lines of the snippet with the added indent and leaves what was
    // typed before it.
    QTest::keyClick(controls(*w).txtXSL, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(controls(*w).txtXSL->text(), QStringLiteral("  x"));
}

void TestDictionary::shippedDictionary()
{
    // QFile::copy does not overwrite, which works here because init() made an empty folder.
    QVERIFY(QFile::copy(dataFile("xsldic.xml"), m_dir->filePath(QStringLiteral("xsldic.xml"))));
    QElapsedTimer t;
    t.start();
    // No dictionary is passed, so the copied file is left as it is and gets read.
    frmMain* w = start(QByteArray());
    const qint64 ms = t.elapsed();
    QVERIFY(w);
    qInfo("start-up with the shipped dictionary: %lld ms, %d keywords", ms,
          controls(*w).cmbXSL->count() - 1);
    QVERIFY(controls(*w).cmbXSL->count() - 1 >= 80);
    // From 1, as the blank entry at 0 has an empty record.
    for (int i = 1; i < controls(*w).cmbXSL->count(); ++i) {
        const QString record = w->mstrKeywordXML[std::size_t(i)];
        XMLPropertyLoader r;
        // Each record goes through the property loader, which shows that the rebuilt form can be
        // read back and that no part of it is empty.
        r.setXML(record);
        QVERIFY2(!r.Prop(QStringLiteral("title")).isEmpty(), qPrintable(record));
        QVERIFY2(!r.Prop(QStringLiteral("text")).isEmpty(), qPrintable(record));
        QVERIFY2(!r.Prop(QStringLiteral("description")).isEmpty(), qPrintable(record));
        // A tab in a snippet would not fit the indent, which is made of spaces only.
        QVERIFY2(!r.Prop(QStringLiteral("text")).contains(QLatin1Char('\t')), qPrintable(record));
    }
}

// A stylesheet skeleton and the caret where a snippet of that kind goes.
static std::pair<QString, qsizetype> placeFor(const QString& snippet)
{
    // The xsl prefix has to be bound here, or snippets that use it would not parse with
    // namespaces.
    const QString head = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" >\r\n");
    const QString tail = QStringLiteral("\r\n</xsl:stylesheet>");
    const QString trimmed = snippet.trimmed();
    // The caret is the length of the text in front of it, so the two parts cannot get out of step
    // with the position.
    auto at = [](const QString& before, const QString& after) {
        return std::pair<QString, qsizetype>(before + after, before.size());
    };
    // Text that does not start with a tag is taken as an expression and goes inside a select
    // attribute, where a stray double quote or "<" would break the parse.
    if (!trimmed.startsWith(QLatin1Char('<')))
        return at(
            head + QStringLiteral("  <xsl:template match=\"/\">\r\n    <xsl:value-of select=\""),
            QStringLiteral("\"/>\r\n  </xsl:template>") + tail);
    // Takes the element name with its prefix. Comments and processing instructions give no match
    // and therefore an empty name.
    static const QRegularExpression firstName(QStringLiteral("^<([A-Za-z_:][-A-Za-z0-9_.:]*)"));
    const QString name = firstName.match(trimmed).captured(1);
    // A whole stylesheet goes into an empty text: a document has one root, and an XML declaration
    // may stand only at its very start. The declaration is tested on the text itself because it
    // yields no name.
    if (name == QLatin1String("xsl:stylesheet") || name == QLatin1String("xsl:transform")
        || trimmed.startsWith(QLatin1String("<?xml")))
        return at(QString(), QString());
    // Elements placed directly under the stylesheet. Parameters and variables could also stand in
    // a template, but one place is enough to parse them.
    static const QStringList topLevel {
        "xsl:import",        "xsl:include", "xsl:strip-space",    "xsl:preserve-space",
        "xsl:output",        "xsl:key",     "xsl:decimal-format", "xsl:namespace-alias",
        "xsl:attribute-set", "xsl:param",   "xsl:variable",       "xsl:template"};
    if (topLevel.contains(name))
        return at(head + QStringLiteral("  "), tail);
    // All else, also a snippet that begins with a comment, goes into a literal element inside a
    // template.
    return at(head + QStringLiteral("  <xsl:template match=\"/\">\r\n    <out>\r\n      "),
              QStringLiteral("\r\n    </out>\r\n  </xsl:template>") + tail);
}

// Works on the dictionary functions alone, without a window. Each snippet is inserted where
// placeFor() puts it, and the result must load as XML; the stylesheet is not run.
void TestDictionary::shippedSnippetsKeepStylesheetParsing()
{
    const auto keywords = dictionary::readDictionary(dataFile("xsldic.xml"));
    QVERIFY(keywords);
    // Without this an empty dictionary would pass, as the loop would have nothing to check.
    QVERIFY(!keywords->empty());
    for (const dictionary::Keyword& k : *keywords) {
        const QString snippet = dictionary::snippetOf(k.record);
        const auto [text, caret] = placeFor(snippet);
        // The insert is worked out against the text first and then applied to the same text; its
        // positions fit no other.
        const QString result = dictionary::insertSnippet(text, caret, snippet).applyTo(text);
        xml::Document doc;
        QVERIFY2(doc.loadXML(result),
                 qPrintable(k.title + QLatin1String(": ") + doc.parseError().reason));
    }
}

TOLVANE_GUI_TEST_MAIN(TestDictionary)

#include "test_dictionary.moc"
