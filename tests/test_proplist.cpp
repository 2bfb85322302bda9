// The property-list document: markup helpers, normalisation of assigned texts, cursor,
// property access, AddData, loading and saving.
#include "core/proplist/XMLPropertyLoader.h"
#include "core/proplist/modFunc.h"
#include "core/xml/XmlDocument.h"

#include <QtTest>

#include <functional>
#include <limits>
#include <optional>

namespace {

// The tags of a loader that was given none, as newLoader checks. Test texts reach them through
// tags().
const QString R = QStringLiteral("xmlpropertyloader_root");
const QString I = QStringLiteral("xmlpropertyloader_item");
// These descriptions are compared whole, so a changed wording in the loader shows up as a failure
// here.
const QString kLoadFailed = QStringLiteral("拡張プロパティの読み込みに失敗しました。");
const QString kBofEof = QStringLiteral("BOF/EOFの可能性があります");
const QString kEmptyName = QStringLiteral("指定した名前が空白です。");
const QString kInvalidName = QStringLiteral("指定した名前は要素名に使えません。");

// "<I>" and "<R>" in test texts stand for the default tags.
QString tags(QString s)
{
    const QString r = QStringLiteral("xmlpropertyloader_root");
    const QString i = QStringLiteral("xmlpropertyloader_item");
    s.replace(QStringLiteral("<I"), QStringLiteral("<") + i);
    s.replace(QStringLiteral("</I>"), QStringLiteral("</") + i + QStringLiteral(">"));
    s.replace(QStringLiteral("<R"), QStringLiteral("<") + r);
    s.replace(QStringLiteral("</R>"), QStringLiteral("</") + r + QStringLiteral(">"));
    // The longer path has to go first. After "//R" had been replaced, "//R/I" would no longer be
    // found and the "I" would stay as it is.
    s.replace(QStringLiteral("//R/I"), QStringLiteral("//") + r + QStringLiteral("/") + i);
    s.replace(QStringLiteral("//R"), QStringLiteral("//") + r);
    return s;
}

// Gives a copy of the loader's error, or nothing if the call went through, so callers check the
// result before they use it. An exception of another type passes through and fails the test.
std::optional<PropertyLoaderError> errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const PropertyLoaderError& e) {
        return e;
    }
    return std::nullopt;
}

// Names come in document order and include text and comment children, so "abc<b/>" gives "#text",
// "b". The loader must have a current item or be new: otherwise GetPropCnt throws.
QStringList propNames(XMLPropertyLoader& p)
{
    QStringList names;
    const qsizetype n = p.GetPropCnt();
    for (qsizetype i = 0; i < n; ++i)
        names << p.GetPropName(i);
    return names;
}

// The text of every item, read through its text node; an item without children gives "".
QStringList lineTexts(XMLPropertyLoader& p)
{
    QStringList lines;
    // The count is asked first because reading "#text" from an item without children would throw:
    // a missing property is created on reading, and "#text" is no element name. The loop leaves
    // the cursor past the last item.
    for (p.MoveTo(0); !p.EOF_(); p.MoveNext())
        lines << (p.GetPropCnt() == 0 ? QString() : p.Prop(QStringLiteral("#text")));
    return lines;
}

QString fixture(const QString& name)
{
    const QString path = QFINDTESTDATA(QStringLiteral("data/proplist/") + name);
    // Ending the program keeps a lost fixture from passing for one that is meant to fail: LoadData
    // gives false for a missing file just as for a malformed one.
    if (path.isEmpty())
        qFatal("fixture %s not found", qPrintable(name));
    return path;
}

// The environment variable comes first, then the copy in the source tree. If neither leads
// anywhere the result is empty, which loadDictionary checks.
QString dictionaryPath()
{
    const QString dir = qEnvironmentVariable("TOLVANE_DATA_DIR");
    if (!dir.isEmpty())
        return dir + QStringLiteral("/xsldic.xml");
    return QFINDTESTDATA("../data/xsldic.xml");
}

// What the engine says about a text, to compare the reason in a class error.
QString engineReason(const QString& text)
{
    // Text that parses gives an empty reason, so a caller must check that it is not empty before
    // it compares.
    xml::Document doc;
    if (doc.loadXML(text, xml::ParseMode::RoundTrip))
        return QString();
    return doc.parseError().reason;
}

}  // namespace

// Each test builds its own loaders, so no content passes from one to the next. Effects are read
// from outside, through the markup of XML(), the item count, the cursor and the thrown error.
// Often the markup goes into a second loader, which shows that what was written can be read again.
class TestPropList : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the engine is set up before a document is parsed.
    void initTestCase() { xml::initEngine(); }

    // Markup helpers
    void stripOuterElement_data();
    void stripOuterElement();
    void wrapInElementPlain_data();
    void wrapInElementPlain();
    void wrapInElementEscaped_data();
    void wrapInElementEscaped();

    // Tags and a new loader
    void newLoader();
    void tagsIgnoreEmpty();
    void tagsAffectOnlyLaterAssignments();

    // Assigning XML
    void assign_data();
    void assign();
    void assignFailure_data();
    void assignFailure();
    void afterFailedAssignment_data();
    void afterFailedAssignment();
    void roundTrip_data();
    void roundTrip();

    // NewLineText and GetText
    void newLineText_data();
    void newLineText();
    void newLineTextLinesAreWritable();
    void getText_data();
    void getText();

    // Cursor
    void cursor_data();
    void cursor();
    void moveTo_data();
    void moveTo();
    void cursorOnNeverAssignedLoader();

    // Property access
    void newLoaderRecord();
    void readingMissingPropertyCreatesIt();
    void emptyName();
    void sameNameTwice();
    void invalidName_data();
    void invalidName();
    void propNameAt_data();
    void propNameAt();
    void writeValue_data();
    void writeValue();
    void noCurrentItem_data();
    void noCurrentItem();
    void manyProperties();
    void writingOverNestedItems_data();
    void writingOverNestedItems();

    // AddData
    void addData_data();
    void addData();
    void addDataMakesNewItemCurrent();
    void addDataWithInvalidItemTag();

    // Files
    void loadData_data();
    void loadData();
    void loadDataFailureKeepsContent_data();
    void loadDataFailureKeepsContent();
    void loadDataThrowsForOtherRootWithDeclaration();
    void loadDictionary();
    void saveDataRoundTrip();
    void saveDataWithoutDocument();
};

// ---------------------------------------------------------------------------------------------
// Markup helpers

void TestPropList::stripOuterElement_data()
{
    // The rows describe a cut by characters, not by parsing: the result begins after the first '>'
    // and ends before the last '<'. In "<a>x y</a>" and a line break these stand at 2 and 6, which
    // leaves positions 3 to 5, "x y". Whatever follows the last '<' is dropped.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nested markup") << "<a><b>1</b></a>"
                                   << "<b>1</b>";
    QTest::newRow("followed by CR LF") << "<a>x y</a>\r\n"
                                       << "x y";
    QTest::newRow("start and end tag, no content") << "<a></a>"
                                                   << "";
    // Without a '>' the result starts at 0, and the last '<' stands at 7, so the first seven
    // characters remain.
    QTest::newRow("'<' but no '>'") << "abc<def<ghi"
                                    << "abc<def";
    // The first '>' stands at 3 and the last '<' at 0: the end lies before the start, and the
    // result is empty rather than an error.
    QTest::newRow("lone self-closing tag") << "<a/>"
                                           << "";
    // Without a '<' there is no end to cut at, so plain text gives nothing instead of itself.
    QTest::newRow("no markup") << "plain text"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    // The first '>' closes the declaration, so the root's start tag stays while its end tag goes.
    // Text with a declaration is therefore not reduced to its content by this helper.
    QTest::newRow("declaration first") << "<?xml version=\"1.0\"?><r><x/></r>"
                                       << "<r><x/>";
    // A '>' in an attribute value is taken for the end of the tag, so the rest of that tag appears
    // in the result.
    QTest::newRow("'>' in an attribute of the first tag") << "<a t=\"1>2\">c</a>"
                                                          << "2\">c";
    QTest::newRow("Japanese and CR LF") << "<a>日本\r\n語</a>"
                                        << "日本\r\n語";
}

void TestPropList::stripOuterElement()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(modFunc::StripOuterElement(text), expected);
}

void TestPropList::wrapInElementPlain_data()
{
    // With false as the last argument the text is copied as markup, and no text at all gives the
    // short form "<t/>".
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty text") << ""
                                << "<t/>";
    QTest::newRow("text") << "abc"
                          << "<t>abc</t>";
    // The result here is not well-formed. The helper does not check, so a parse of the result is
    // what finds such text.
    QTest::newRow("copied unescaped") << "a<&b"
                                      << "<t>a<&b</t>";
    QTest::newRow("markup kept") << "<x/>\r\n<y/>"
                                 << "<t><x/>\r\n<y/></t>";
}

void TestPropList::wrapInElementPlain()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(modFunc::WrapInElement(text, QStringLiteral("t"), false), expected);
}

void TestPropList::wrapInElementEscaped_data()
{
    // There is no column for the expected markup, because the test parses the result and compares
    // the text it reads back.
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("plain") << "abc";
    QTest::newRow("'<' and '&'") << "a < b && c > d";
    QTest::newRow("markup-like") << "<xsl:if test=\"a\">]]></xsl:if>";
    QTest::newRow("CR LF") << "line 1\r\nline 2\r\n";
    QTest::newRow("lone CR and LF") << "a\rb\nc";
    QTest::newRow("character reference as text") << "&#13; &amp;";
    QTest::newRow("Japanese") << "日本語のテキスト①";
}

void TestPropList::wrapInElementEscaped()
{
    QFETCH(QString, text);
    // Parsing proves that the escaped text is well-formed, and the text of the element proves that
    // the escaping lost nothing. A text like "&#13;" has to come back as those five characters and
    // not as a line break.
    const QString markup = modFunc::WrapInElement(text, QStringLiteral("t"), true);

    xml::Document doc;
    QVERIFY2(doc.loadXML(markup), qPrintable(markup));
    QCOMPARE(doc.documentElement().nodeName(), QStringLiteral("t"));
    QString parsed = text;
    // A parser turns CR LF and a lone CR into LF, so the expected text is changed likewise:
    // "a\rb\nc" becomes "a\nb\nc". CR LF goes first, as otherwise one line break would turn into
    // two.
    parsed.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QCOMPARE(doc.documentElement().text(), parsed);

    // Line breaks stay the characters they were, so that lines can be split at CR LF.
    QCOMPARE(markup.count(QStringLiteral("\r\n")), text.count(QStringLiteral("\r\n")));
    // The carriage returns stand in the markup as characters; written as references they would be
    // missing from this count.
    QCOMPARE(markup.count(u'\r'), text.count(u'\r'));
    // Escaped: no markup inside the element.
    QVERIFY(!modFunc::StripOuterElement(markup).contains(u'<'));
}

// ---------------------------------------------------------------------------------------------
// Tags and a new loader

void TestPropList::newLoader()
{
    // A new loader holds no document at all, which differs from holding an empty record: there is
    // no item, though the cursor is already 0. The first property access changes that.
    XMLPropertyLoader p;
    QCOMPARE(p.ItemsTag(), R);
    QCOMPARE(p.ItemTag(), I);
    QCOMPARE(p.XML(), QString());
    QCOMPARE(p.GetText(), QString());
    QCOMPARE(p.itemCount(), 0);
    QCOMPARE(p.cursor(), 0);
}

void TestPropList::tagsIgnoreEmpty()
{
    XMLPropertyLoader p;
    p.setItemsTag(QString());
    p.setItemTag(QString());
    QCOMPARE(p.ItemsTag(), R);
    QCOMPARE(p.ItemTag(), I);
    // With other tags set, an empty tag below must keep them. A setter that went back to the
    // default on empty would pass the checks above but not these.
    p.setItemsTag(QStringLiteral("xslDictionary"));
    p.setItemTag(QStringLiteral("keyword"));
    p.setItemsTag(QString());
    QCOMPARE(p.ItemsTag(), QStringLiteral("xslDictionary"));
    QCOMPARE(p.ItemTag(), QStringLiteral("keyword"));
}

void TestPropList::tagsAffectOnlyLaterAssignments()
{
    // The path to the items is settled when text is assigned. A new item tag changes neither the
    // count nor the markup of what is held; it applies to the next assignment.
    XMLPropertyLoader p;
    p.setXML(tags("<I><a/></I><I/>"));
    p.setItemTag(QStringLiteral("entry"));
    QCOMPARE(p.itemCount(), 2);
    QCOMPARE(p.XML(), tags("<I><a/></I><I/>"));
    p.setXML(p.XML());  // the former item elements are now plain properties of a record
    // With "entry" as the item tag the same two elements no longer form a list, so they are two
    // properties of one record that share a name.
    QCOMPARE(p.itemCount(), 1);
    QCOMPARE(propNames(p), QStringList({I, I}));
}

// ---------------------------------------------------------------------------------------------
// Assigning XML: every shape of the normalisation

void TestPropList::assign_data()
{
    // Text is put inside a root element of its own, unless its root already is the ItemsTag. It
    // then becomes a list, with the path to the items, when it begins with an item and has more
    // than one. Otherwise it is a record: the root itself is the one item and its children are the
    // properties. An ItemsTag root in the text makes a list however many items it has, even none.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("itemPath");
    QTest::addColumn<int>("items");
    QTest::addColumn<QStringList>("props");  // of item 0
    QTest::addColumn<QString>("xml");

    const QString root = tags("//R");
    const QString list = tags("//R/I");
    // This text cannot be wrapped, because a declaration may not stand inside an element, so its
    // own root has to serve. Declaration and outer comments do not come back from XML(), which
    // gives what is inside the root.
    const QString declared = tags("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- list -->\r\n"
                                  "<R><I><a>1</a></I><I><b>2</b></I></R>\r\n<!-- after -->");

    // Empty text still gives one item, a record without properties, so properties can be written
    // at once.
    QTest::newRow("empty") << "" << root << 1 << QStringList() << "";
    // Text directly in the record is a property too, under the node name "#text".
    QTest::newRow("plain text") << "just text" << root << 1 << QStringList {"#text"} << "just text";
    QTest::newRow("Japanese text") << "日本語" << root << 1 << QStringList {"#text"} << "日本語";
    QTest::newRow("record of three")
        << "<title>t</title><text>x</text><description>d</description>" << root << 1
        << QStringList {"title", "text", "description"}
        << "<title>t</title><text>x</text><description>d</description>";
    QTest::newRow("mixture") << "abc<b/>def" << root << 1 << QStringList {"#text", "b", "#text"}
                             << "abc<b/>def";
    QTest::newRow("escaped values and CDATA")
        << "<a>&lt;x&gt; &amp; y</a><b><![CDATA[<i>]]></b>" << root << 1 << QStringList {"a", "b"}
        << "<a>&lt;x&gt; &amp; y</a><b><![CDATA[<i>]]></b>";
    QTest::newRow("list of two") << tags("<I><a>1</a></I><I><b>2</b></I>") << list << 2
                                 << QStringList {"a"} << tags("<I><a>1</a></I><I><b>2</b></I>");
    QTest::newRow("list of three, empty items")
        << tags("<I/><I/><I/>") << list << 3 << QStringList() << tags("<I/><I/><I/>");
    // The first child decides: with text in front, the item elements are ordinary properties named
    // after their tag.
    QTest::newRow("items after text are properties")
        << tags("x<I/><I/>") << root << 1 << QStringList {"#text", I, I} << tags("x<I/><I/>");
    QTest::newRow("items after a property are properties")
        << tags("<a/><I/>") << root << 1 << QStringList {"a", I} << tags("<a/><I/>");
    // One item element alone is read as a record with one property of that name. This is why the
    // text of a list with a single item does not give that list again.
    QTest::newRow("one item alone is a record")
        << tags("<I><a>1</a></I>") << root << 1 << QStringList {I} << tags("<I><a>1</a></I>");
    QTest::newRow("record of one")
        << "<title>t</title>" << root << 1 << QStringList {"title"} << "<title>t</title>";
    // Comments and processing instructions count as properties: a comment is named "#comment", an
    // instruction after its target.
    QTest::newRow("other root with comment and PI")
        << "<!--c--><?pi x?><a>1</a>" << root << 1 << QStringList {"#comment", "pi", "a"}
        << "<!--c--><?pi x?><a>1</a>";
    QTest::newRow("root named ItemsTag, declaration and comments")
        << declared << list << 2 << QStringList {"a"} << tags("<I><a>1</a></I><I><b>2</b></I>");
    // The same "<a/><b/>" without the root would be a record of two. The named root makes it a
    // list that happens to have no items.
    QTest::newRow("root named ItemsTag without items")
        << tags("<R><a/><b/></R>") << list << 0 << QStringList() << "<a/><b/>";
    QTest::newRow("root named ItemsTag, empty") << tags("<R/>") << list << 0 << QStringList() << "";
    // Only children of the ItemsTag element are items, so one that sits deeper, inside x, is not
    // counted.
    QTest::newRow("root named ItemsTag, items only deeper")
        << tags("<R><x><I/></x></R>") << list << 0 << QStringList() << tags("<x><I/></x>");
    // Text and other elements between the items stay in the markup but are skipped by the cursor.
    QTest::newRow("root named ItemsTag, items and others")
        << tags("<R>t<I><a/></I><b/><I/></R>") << list << 2 << QStringList {"a"}
        << tags("t<I><a/></I><b/><I/>");
    // The tags match in spite of the default namespace. Its declaration belongs to the root's
    // start tag, so it does not appear in XML().
    QTest::newRow("namespaced root named ItemsTag")
        << tags("<R xmlns=\"urn:x\"><I><a/></I><I/></R>") << list << 2 << QStringList {"a"}
        << tags("<I><a/></I><I/>");
}

void TestPropList::assign()
{
    QFETCH(QString, value);
    QFETCH(QString, itemPath);
    QFETCH(int, items);
    QFETCH(QStringList, props);
    QFETCH(QString, xml);

    XMLPropertyLoader p;
    p.setXML(value);
    QCOMPARE(p.itemPath(), itemPath);
    QCOMPARE(p.itemCount(), items);
    QCOMPARE(p.cursor(), 0);
    QVERIFY(!p.BOF());
    // In a list without items the cursor is 0 and already past the end; BOF stays false because
    // that needs a negative cursor.
    QCOMPARE(p.EOF_(), items == 0);
    if (items > 0) {
        QCOMPARE(propNames(p), props);
    } else {
        // With no item to look at, HasProp throws instead of answering false.
        const auto e = errorOf([&] { p.HasProp(QStringLiteral("a")); });
        QVERIFY(e);
        QCOMPARE(e->description(), kBofEof);
    }
    QCOMPARE(p.XML(), xml);
}

void TestPropList::assignFailure_data()
{
    // There are two kinds of failure, told apart by whether the engine's reason follows the fixed
    // message. A caller that wants the reason has to expect descriptions without one.
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("withReason");  // the first path: the text did not parse at all

    QTest::newRow("unclosed start tag") << "<a" << true;
    QTest::newRow("lone ampersand") << "a & b" << true;
    QTest::newRow("unbalanced") << "<a><b></a>" << true;
    // This text parses by itself, but its root is not the ItemsTag, and wrapping it would put the
    // declaration inside an element. A DOCTYPE has the same effect in the next row. There is then
    // no parser message to pass on.
    QTest::newRow("other root with declaration") << "<?xml version=\"1.0\"?>\r\n<a/>" << false;
    QTest::newRow("other root with DOCTYPE") << "<!DOCTYPE a><a/>" << false;
    QTest::newRow("ItemsTag root using a DTD entity")
        << tags("<!DOCTYPE R [<!ENTITY e \"v\">]><R><I>&e;</I></R>") << false;
}

void TestPropList::assignFailure()
{
    QFETCH(QString, value);
    QFETCH(bool, withReason);

    XMLPropertyLoader p;
    const auto e = errorOf([&] { p.setXML(value); });
    QVERIFY(e);
    // The number is a 32-bit pattern read as signed: 0x80040000 is 2147745792, and minus
    // 4294967296 that is -2147221504, the form the other tests compare with.
    QCOMPARE(e->number(), static_cast<std::int32_t>(0x80040000u));
    QCOMPARE(e->number(), -2147221504);
    // Failures to load carry this source. Errors from property access have the same number but an
    // empty source, as noCurrentItem shows.
    QCOMPARE(e->source(), QStringLiteral("ExProperty"));
    if (withReason) {
        // The expected reason comes from parsing the wrapped text, since that is the text whose
        // error the loader reports. Comparing with the engine's own words keeps the test free of a
        // fixed message.
        const QString reason = engineReason(modFunc::WrapInElement(value, R, false));
        QVERIFY(!reason.isEmpty());
        QCOMPARE(e->description(), kLoadFailed + QStringLiteral("\r\n") + reason);
    } else {
        QCOMPARE(e->description(), kLoadFailed);
    }
    // what() carries the description in UTF-8, so code that catches a plain std::exception still
    // gets the message.
    QVERIFY(QByteArray(e->what()).contains(kLoadFailed.toUtf8()));
}

// After a failed assignment the loader holds an empty document and no items, whatever it held.
void TestPropList::afterFailedAssignment_data()
{
    QTest::addColumn<bool>("heldBefore");
    QTest::newRow("never assigned before") << false;
    QTest::newRow("held a list before") << true;
}

void TestPropList::afterFailedAssignment()
{
    QFETCH(bool, heldBefore);
    XMLPropertyLoader p;
    if (heldBefore) {
        p.setXML(tags("<I><a>1</a></I><I><b>2</b></I>"));
        // The cursor is moved to 1, so that its return to 0 after the failure can be seen.
        p.MoveNext();
    }
    QVERIFY(errorOf([&] { p.setXML(QStringLiteral("<a")); }));

    QCOMPARE(p.cursor(), 0);
    QCOMPARE(p.itemCount(), 0);
    QVERIFY(p.EOF_());
    QVERIFY(!p.BOF());
    QCOMPARE(p.XML(), QString());
    QCOMPARE(p.GetText(), QString());
    // False, since there is no item 0, but the cursor is set to 0 all the same. The moves below
    // then lead through 1 and 0 to -1, where BOF becomes true.
    QVERIFY(!p.MoveTo(0));
    p.MoveNext();
    p.MovePrevious();
    p.MovePrevious();
    QVERIFY(p.BOF());
    // Back to 0, so that the errors below come from the missing items and not from a cursor before
    // the start.
    p.MoveTo(0);
    // This is where the state differs from a new loader: there the first property access creates
    // an empty record, while here each access throws and, as the count below shows, creates
    // nothing.
    for (const auto& access : std::vector<std::function<void()>> {
             [&] { p.HasProp(QStringLiteral("a")); }, [&] { p.Prop(QStringLiteral("a")); },
             [&] { p.setProp(QStringLiteral("a"), 1); }, [&] { p.GetPropCnt(); },
             [&] { p.GetPropName(0); }}) {
        const auto e = errorOf(access);
        QVERIFY(e);
        QCOMPARE(e->description(), kBofEof);
    }
    QCOMPARE(p.itemCount(), 0);

    // AddData starts over from an empty record; a later assignment works as usual.
    p.AddData();
    // There was no record to keep, so the result is the new item alone and not a pair.
    QCOMPARE(p.itemCount(), 1);
    QCOMPARE(p.cursor(), 0);
    QCOMPARE(p.XML(), tags("<I/>"));
    p.setXML(QStringLiteral("<a>1</a><b/>"));
    QCOMPARE(p.Prop(QStringLiteral("a")), QStringLiteral("1"));
}

void TestPropList::roundTrip_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<QStringList>("values");  // each item gets the properties p0, p1, ...

    // The values cover markup characters, a line break, text outside ASCII, an empty value and
    // "]]>", which may not stand unescaped in XML text.
    const QStringList values {"a < b", "x && y > z", "line 1\r\nline 2", "日本語①", "", "]]>"};
    QTest::newRow("record") << 1 << values;
    QTest::newRow("record of one property") << 1 << QStringList {"a < b"};
    QTest::newRow("list of two") << 2 << values;
    QTest::newRow("list of five") << 5 << values;
}

void TestPropList::roundTrip()
{
    QFETCH(int, items);
    QFETCH(QStringList, values);

    XMLPropertyLoader p;
    for (int k = 0; k < items; ++k) {
        // A single record uses the empty record that a new loader makes by itself. For a list the
        // first AddData gives item 0 and each later call one more, so the count follows k.
        if (items > 1)
            p.AddData();
        // The item number in front of the value makes items differ: p0 is "0:a < b" in the first
        // and "1:a < b" in the second, so a read from the wrong item would show.
        for (int i = 0; i < values.size(); ++i)
            p.setProp(QStringLiteral("p%1").arg(i), QStringLiteral("%1:%2").arg(k).arg(values[i]));
    }
    const QString text = p.XML();

    // The text form holds the line breaks as they are; parsing it applies the end-of-line
    // handling of XML, so CR LF comes back as LF.
    QVERIFY(text.contains(QStringLiteral("\r\n")) == values.join(QString()).contains(u'\r'));
    XMLPropertyLoader q;
    q.setXML(text);
    QCOMPARE(q.itemCount(), items);
    // The second loader's text differs from the first only in its line breaks, because these went
    // through the parser.
    QCOMPARE(q.XML(), QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    for (int k = 0; k < items; ++k) {
        QVERIFY(q.MoveTo(k));
        QCOMPARE(q.GetPropCnt(), values.size());
        for (int i = 0; i < values.size(); ++i) {
            QString expected = QStringLiteral("%1:%2").arg(k).arg(values[i]);
            // The same change is applied to the expected value, since the first loader was given
            // CR LF.
            expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            QCOMPARE(q.Prop(QStringLiteral("p%1").arg(i)), expected);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// NewLineText and GetText

void TestPropList::newLineText_data()
{
    // The text is split at CR LF, so n line breaks give n + 1 items: "a\r\n" gives "a" and an
    // empty one, and empty text gives one empty item.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("two lines") << "a\r\nb" << QStringList {"a", "b"};
    QTest::newRow("markup characters") << "<x> & y\r\n</x>" << QStringList {"<x> & y", "</x>"};
    QTest::newRow("empty") << "" << QStringList {""};
    QTest::newRow("trailing CR LF") << "a\r\n" << QStringList {"a", ""};
    QTest::newRow("only CR LF") << "\r\n" << QStringList {"", ""};
    QTest::newRow("empty line between") << "a\r\n\r\nb" << QStringList {"a", "", "b"};
    // Neither character splits the text. The result still differs from the input, because the
    // parser turns the lone CR into LF.
    QTest::newRow("lone CR and LF do not split") << "a\nb\rc" << QStringList {"a\nb\nc"};
    QTest::newRow("Japanese") << "日本\r\n語" << QStringList {"日本", "語"};
    // The text is escaped before it is parsed, so what looks like a reference comes back letter by
    // letter.
    QTest::newRow("reference-like text") << "&#13;\r\n&amp;" << QStringList {"&#13;", "&amp;"};
}

void TestPropList::newLineText()
{
    QFETCH(QString, value);
    QFETCH(QStringList, lines);

    XMLPropertyLoader p;
    p.NewLineText(value);
    // One line gives a list of one item, which setXML cannot produce from the text of a single
    // item.
    QCOMPARE(p.itemPath(), tags("//R/I"));
    QCOMPARE(p.itemCount(), lines.size());
    QCOMPARE(p.cursor(), 0);
    for (p.MoveTo(0); !p.EOF_(); p.MoveNext()) {
        const QString& line = lines[p.cursor()];
        // An empty line is an item without children and not one with an empty text node, so it has
        // no "#text" property.
        QCOMPARE(propNames(p), line.isEmpty() ? QStringList() : QStringList {"#text"});
    }
    QCOMPARE(lineTexts(p), lines);
}

void TestPropList::newLineTextLinesAreWritable()
{
    XMLPropertyLoader p;
    p.NewLineText(QStringLiteral("a\r\nb"));
    p.MoveNext();
    // Writing to "#text" works because the line already has a text node. On an item without one
    // the name counts as a missing property and is refused, as invalidName shows. The value is
    // escaped like that of other properties.
    p.setProp(QStringLiteral("#text"), QStringLiteral("<c>"));
    QCOMPARE(p.XML(), tags("<I>a</I><I>&lt;c&gt;</I>"));
}

void TestPropList::getText_data()
{
    // The texts of the whole document are joined without separators, across properties and items
    // alike: two records holding 1 and 2 give "12".
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("record") << "<a>x</a>y<b>z</b>"
                            << "xyz";
    QTest::newRow("list") << tags("<I><a>1</a></I><I><a>2</a></I>") << "12";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPropList::getText()
{
    QFETCH(QString, value);
    QFETCH(QString, text);
    XMLPropertyLoader p;
    p.setXML(value);
    QCOMPARE(p.GetText(), text);
}

// ---------------------------------------------------------------------------------------------
// Cursor

void TestPropList::cursor_data()
{
    // The list has three items, so cursors 0 to 2 stand on one. Below 0 is BOF, and from 3 on is
    // EOF. The cursor itself may lie far outside.
    QTest::addColumn<QString>("moves");  // n: MoveNext, p: MovePrevious, a number: MoveTo
    QTest::addColumn<qsizetype>("cursor");
    QTest::addColumn<bool>("bof");
    QTest::addColumn<bool>("eof");

    const qsizetype max = std::numeric_limits<qsizetype>::max();
    QTest::newRow("after assignment") << "" << qsizetype(0) << false << false;
    QTest::newRow("next") << "n" << qsizetype(1) << false << false;
    QTest::newRow("past the last") << "n n n" << qsizetype(3) << false << true;
    QTest::newRow("past the last and back") << "n n n 2" << qsizetype(2) << false << false;
    QTest::newRow("previous at 0") << "p" << qsizetype(-1) << true << false;
    // MovePrevious stops at -1, so a single MoveNext is enough to come back to the first item.
    QTest::newRow("previous twice at 0") << "p p" << qsizetype(-1) << true << false;
    QTest::newRow("previous then next") << "p n" << qsizetype(0) << false << false;
    QTest::newRow("to -1") << "-1" << qsizetype(-1) << true << false;
    QTest::newRow("to the count") << "3" << qsizetype(3) << false << true;
    // From 5 the step leads to 4, which is still past the end: the cursor is not first pulled back
    // to the count.
    QTest::newRow("previous from past the end") << "5 p" << qsizetype(4) << false << true;
    QTest::newRow("previous onto the last") << "3 p" << qsizetype(2) << false << false;
    // The stop at -1 does not lift a cursor that MoveTo put lower; -5 stays where it is.
    QTest::newRow("previous below -1 stays") << "-5 p" << qsizetype(-5) << true << false;
    QTest::newRow("next below -1") << "-5 n" << qsizetype(-4) << true << false;
    // At the limits of the type the moves leave the cursor unchanged. A plain step would overflow,
    // which is undefined for signed integers in C++.
    QTest::newRow("next at the largest cursor")
        << QString::number(max) + " n" << max << false << true;
    QTest::newRow("previous at the smallest cursor")
        << QString::number(std::numeric_limits<qsizetype>::min()) + " p"
        << std::numeric_limits<qsizetype>::min() << true << false;
}

void TestPropList::cursor()
{
    QFETCH(QString, moves);
    QFETCH(qsizetype, cursor);
    QFETCH(bool, bof);
    QFETCH(bool, eof);

    XMLPropertyLoader p;
    p.setXML(tags("<I><n>0</n></I><I><n>1</n></I><I><n>2</n></I>"));
    const QString before = p.XML();
    for (const QString& m : moves.split(u' ', Qt::SkipEmptyParts)) {
        if (m == u"n")
            p.MoveNext();
        else if (m == u"p")
            p.MovePrevious();
        else
            p.MoveTo(m.toLongLong());
    }
    QCOMPARE(p.cursor(), cursor);
    QCOMPARE(p.BOF(), bof);
    QCOMPARE(p.EOF_(), eof);
    if (!bof && !eof) {
        // The property n holds the item's own number, so this shows that the cursor leads to the
        // right record and not merely to a valid one.
        QCOMPARE(p.Prop(QStringLiteral("n")), QString::number(cursor));
    } else {
        const auto e = errorOf([&] { p.HasProp(QStringLiteral("n")); });
        QVERIFY(e);
        QCOMPARE(e->description(), kBofEof);
    }
    QCOMPARE(p.XML(), before);  // moving never changes the document
}

void TestPropList::moveTo_data()
{
    QTest::addColumn<qsizetype>("index");
    QTest::addColumn<bool>("result");
    QTest::newRow("-1") << qsizetype(-1) << false;
    QTest::newRow("0") << qsizetype(0) << true;
    QTest::newRow("2") << qsizetype(2) << true;
    QTest::newRow("3") << qsizetype(3) << false;
    // 2147483648 does not fit a signed 32-bit integer. It must be kept whole, because a shortened
    // value would be negative and give BOF instead of EOF.
    QTest::newRow("beyond 32 bits")
        << qsizetype(1) + std::numeric_limits<std::int32_t>::max() << false;
}

void TestPropList::moveTo()
{
    QFETCH(qsizetype, index);
    QFETCH(bool, result);
    XMLPropertyLoader p;
    p.setXML(tags("<I/><I/><I/>"));
    QCOMPARE(p.MoveTo(index), result);
    // The index is stored even when the result is false, so a caller that ignores the result is
    // left without a current item.
    QCOMPARE(p.cursor(), index);
}

// A loader that never held a document has no items: the moves behave as on an empty list, and
// only a property access gives it its empty record.
void TestPropList::cursorOnNeverAssignedLoader()
{
    XMLPropertyLoader p;
    QVERIFY(p.EOF_());
    QVERIFY(!p.BOF());
    p.MoveNext();
    QCOMPARE(p.cursor(), 1);
    QVERIFY(p.EOF_());
    // MoveTo fails but still sets the cursor to 0, which is why the next step back gives -1.
    QVERIFY(!p.MoveTo(0));
    p.MovePrevious();
    QCOMPARE(p.cursor(), -1);
    QVERIFY(p.BOF());
    QCOMPARE(p.itemCount(), 0);
    QCOMPARE(p.XML(), QString());

    // The cursor stands at -1 here, yet nothing is thrown: creating the empty record also puts the
    // cursor on it.
    QVERIFY(!p.HasProp(QStringLiteral("title")));
    QCOMPARE(p.cursor(), 0);
    QCOMPARE(p.itemCount(), 1);
    QVERIFY(!p.EOF_());
}

// ---------------------------------------------------------------------------------------------
// Property access

void TestPropList::newLoaderRecord()
{
    XMLPropertyLoader p;
    QVERIFY(!p.HasProp(QStringLiteral("title")));
    p.setProp(QStringLiteral("title"), QStringLiteral("xsl:if（条件）"));
    // Values are plain text and not markup. The "&amp;" in it is taken letter by letter, so its
    // ampersand is escaped again and the markup below has "&amp;amp;".
    p.setProp(QStringLiteral("text"), QStringLiteral("<xsl:if test=\"a &amp; b\">\n</xsl:if>"));
    p.setProp(QStringLiteral("description"), QStringLiteral("説明"));
    // Properties stand in the order of their first writing, and no root element or item tag
    // appears, since this is a record.
    QCOMPARE(p.XML(),
             QStringLiteral("<title>xsl:if（条件）</title>"
                            "<text>&lt;xsl:if test=\"a &amp;amp; b\"&gt;\n&lt;/xsl:if&gt;</text>"
                            "<description>説明</description>"));
    QVERIFY(p.HasProp(QStringLiteral("text")));
}

void TestPropList::readingMissingPropertyCreatesIt()
{
    XMLPropertyLoader p;
    p.setXML(QStringLiteral("<a>1</a><b>2</b>"));
    QCOMPARE(p.GetPropCnt(), 2);
    // Reading has a side effect: the missing property is added empty after the others. Code that
    // must not change the document asks HasProp first.
    QCOMPARE(p.Prop(QStringLiteral("c")), QString());
    QCOMPARE(p.GetPropCnt(), 3);
    QCOMPARE(p.GetPropName(2), QStringLiteral("c"));
    QVERIFY(p.HasProp(QStringLiteral("c")));
    QCOMPARE(p.XML(), QStringLiteral("<a>1</a><b>2</b><c/>"));
}

void TestPropList::emptyName()
{
    XMLPropertyLoader p;
    // The empty record is created before the name is checked, so the failed call still leaves the
    // loader with one item.
    auto e = errorOf([&] { p.Prop(QString()); });
    QVERIFY(e);
    QCOMPARE(e->number(), -2147221504);
    // Errors about a name carry no source, unlike failures to load.
    QCOMPARE(e->source(), QString());
    QCOMPARE(e->description(), kEmptyName);
    QCOMPARE(p.itemCount(), 1);  // the lazy empty record stays
    QCOMPARE(p.GetPropCnt(), 0);

    p.setProp(QStringLiteral("a"), QStringLiteral("1"));
    e = errorOf([&] { p.setProp(QString(), QStringLiteral("x")); });
    QVERIFY(e);
    QCOMPARE(e->description(), kEmptyName);
    // HasProp accepts an empty name and answers false, while reading and writing throw.
    QVERIFY(!p.HasProp(QString()));
    QCOMPARE(p.XML(), QStringLiteral("<a>1</a>"));
}

void TestPropList::sameNameTwice()
{
    XMLPropertyLoader p;
    p.setXML(QStringLiteral("<a>1</a><a>2</a>"));
    // Reading and writing both take the first property of that name. The second can be found by
    // index but is not reached by name.
    QCOMPARE(p.Prop(QStringLiteral("a")), QStringLiteral("1"));
    p.setProp(QStringLiteral("a"), QStringLiteral("x"));
    QCOMPARE(p.XML(), QStringLiteral("<a>x</a><a>2</a>"));
}

// A missing property of a name that no element can have is neither created nor written.
void TestPropList::invalidName_data()
{
    // The check concerns names that would have to be created. Some of these, such as "#text", work
    // where a node of that name already exists.
    QTest::addColumn<QString>("name");
    QTest::newRow("space") << "a b";
    QTest::newRow("leading digit") << "1x";
    QTest::newRow("node-kind name") << "#text";
    QTest::newRow("markup") << "<x>";
    // A prefix would be written without a namespace declaration: the file would not load.
    QTest::newRow("prefixed") << "p:q";
}

void TestPropList::invalidName()
{
    QFETCH(QString, name);
    XMLPropertyLoader p;
    p.setXML(QStringLiteral("<a>1</a><b/>"));
    QVERIFY(!p.HasProp(name));
    // Reading is refused as well as writing, because reading would create the property. The markup
    // compared at the end shows that the refusal comes before a change.
    for (const auto& access : std::vector<std::function<void()>> {
             [&] { p.Prop(name); }, [&] { p.setProp(name, QStringLiteral("x")); }}) {
        const auto e = errorOf(access);
        QVERIFY(e);
        QCOMPARE(e->number(), -2147221504);
        QCOMPARE(e->source(), QString());
        QCOMPARE(e->description(), kInvalidName);
    }
    QCOMPARE(p.XML(), QStringLiteral("<a>1</a><b/>"));
}

void TestPropList::propNameAt_data()
{
    QTest::addColumn<qsizetype>("index");
    QTest::addColumn<QString>("name");
    QTest::newRow("first") << qsizetype(0) << "a";
    QTest::newRow("text child") << qsizetype(1) << "#text";
    QTest::newRow("comment child") << qsizetype(2) << "#comment";
    QTest::newRow("last") << qsizetype(3) << "b";
    // An index outside the properties gives an empty name and no error, in both directions. Only a
    // missing current item throws.
    QTest::newRow("the count") << qsizetype(4) << "";
    QTest::newRow("far beyond") << qsizetype(40) << "";
    QTest::newRow("-1") << qsizetype(-1) << "";
    // The smallest value would show an index that is shortened or shifted before it is checked.
    QTest::newRow("most negative") << std::numeric_limits<qsizetype>::min() << "";
}

void TestPropList::propNameAt()
{
    QFETCH(qsizetype, index);
    QFETCH(QString, name);
    XMLPropertyLoader p;
    p.setXML(QStringLiteral("<a/>t<!--c--><b/>"));
    QCOMPARE(p.GetPropName(index), name);
    QCOMPARE(p.GetPropCnt(), 4);
}

void TestPropList::writeValue_data()
{
    // The value is written as text whatever its type. Whole doubles lose the fraction, so 3.0
    // gives "3"; 1 shifted by 40 gives 1099511627776, beyond 32 bits; an invalid value or a null
    // string empties the property.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << QVariant(QStringLiteral("abc")) << "abc";
    QTest::newRow("int") << QVariant(5) << "5";
    QTest::newRow("negative int") << QVariant(-3) << "-3";
    QTest::newRow("long long") << QVariant(qlonglong(1) << 40) << "1099511627776";
    QTest::newRow("double") << QVariant(2.5) << "2.5";
    QTest::newRow("whole double") << QVariant(3.0) << "3";
    QTest::newRow("invalid") << QVariant() << "";
    QTest::newRow("null string") << QVariant(QString()) << "";
    QTest::newRow("markup characters") << QVariant(QStringLiteral("<a> & </a>")) << "<a> & </a>";
}

void TestPropList::writeValue()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    XMLPropertyLoader p;
    // The old content has both text and an element, so the checks at the end can tell that the
    // whole content was replaced and not just its text.
    p.setXML(QStringLiteral("<v>old<x/></v>"));
    p.setProp(QStringLiteral("v"), value);
    QCOMPARE(p.Prop(QStringLiteral("v")), text);
    XMLPropertyLoader q;  // the content was replaced by one text node
    q.setXML(p.XML());
    QCOMPARE(q.Prop(QStringLiteral("v")), text);
    QVERIFY(!p.XML().contains(QStringLiteral("old")));
    QVERIFY(!p.XML().contains(QStringLiteral("<x/>")));
}

void TestPropList::noCurrentItem_data()
{
    QTest::addColumn<int>("access");
    // The numbers match the cases of the switch in noCurrentItem, where 4 is the default branch. A
    // new row needs a case of its own.
    QTest::newRow("HasProp") << 0;
    QTest::newRow("Prop read") << 1;
    QTest::newRow("Prop write") << 2;
    QTest::newRow("GetPropCnt") << 3;
    QTest::newRow("GetPropName") << 4;
}

void TestPropList::noCurrentItem()
{
    QFETCH(int, access);
    XMLPropertyLoader p;
    p.setXML(tags("<I><a>1</a></I><I><a>2</a></I>"));
    const QString before = p.XML();
    // The positions just before and just after the list of two.
    for (const qsizetype at : {qsizetype(-1), qsizetype(2)}) {
        p.MoveTo(at);
        const auto e = errorOf([&] {
            switch (access) {
            case 0:
                p.HasProp(QStringLiteral("a"));
                break;
            case 1:
                p.Prop(QStringLiteral("a"));
                break;
            case 2:
                p.setProp(QStringLiteral("a"), QStringLiteral("x"));
                break;
            case 3:
                p.GetPropCnt();
                break;
            default:
                p.GetPropName(0);
                break;
            }
        });
        QVERIFY(e);
        QCOMPARE(e->number(), -2147221504);
        QCOMPARE(e->source(), QString());
        QCOMPARE(e->description(), kBofEof);
        // The error leaves the cursor where it was; the caller has to move it before it tries
        // again.
        QCOMPARE(p.cursor(), at);
    }
    QCOMPARE(p.XML(), before);
}

void TestPropList::manyProperties()
{
    // 40000 lies beyond 32767, the limit of a signed 16-bit index. The names carry their own
    // number, so a wrong position is seen at once.
    constexpr int n = 40000;
    QString text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("<p%1>%1</p%1>").arg(i);
    XMLPropertyLoader p;
    p.setXML(text);
    QCOMPARE(p.GetPropCnt(), n);
    QVERIFY(p.HasProp(QStringLiteral("p39999")));
    QCOMPARE(p.Prop(QStringLiteral("p39999")), QStringLiteral("39999"));
    // The last index that fits 16 bits with a sign, and below it the first that does not.
    QCOMPARE(p.GetPropName(32767), QStringLiteral("p32767"));
    QCOMPARE(p.GetPropName(32768), QStringLiteral("p32768"));
    QCOMPARE(p.GetPropName(n - 1), QStringLiteral("p39999"));
    QCOMPARE(p.GetPropName(n), QString());
    p.setProp(QStringLiteral("p33000"), QStringLiteral("x"));
    QCOMPARE(p.Prop(QStringLiteral("p33000")), QStringLiteral("x"));
    // Reading a missing name after many lookups adds it at the end, at index n, where a moment ago
    // the name was empty. Whatever the loader remembers about the properties must follow such
    // additions.
    QCOMPARE(p.Prop(QStringLiteral("new")), QString());
    QCOMPARE(p.GetPropCnt(), n + 1);
    QCOMPARE(p.GetPropName(n), QStringLiteral("new"));
}

// Items can sit inside other items' properties. Writing such a property drops the nested items
// from the list together with the content they were part of.
void TestPropList::writingOverNestedItems_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("itemsBefore");
    QTest::addColumn<QString>("xmlAfter");
    QTest::addColumn<int>("itemsAfter");

    // The items of a record are the elements named like the root, at whatever depth, so the root
    // and the nested one make two. Writing p removes the nested one.
    QTest::newRow("record holding a nested root")
        << tags("<p><R><x>1</x></R></p><q/>") << 2 << "<p>v</p><q/>" << 1;
    // Both outer items and the one in the nested list match the path, which makes three. The
    // nested item is part of p in the first item and goes with its content.
    QTest::newRow("list holding a nested list")
        << tags("<R><I><p><R><I><y/></I></R></p></I><I><z/></I></R>") << 3
        << tags("<I><p>v</p></I><I><z/></I>") << 2;
}

void TestPropList::writingOverNestedItems()
{
    QFETCH(QString, value);
    QFETCH(int, itemsBefore);
    QFETCH(QString, xmlAfter);
    QFETCH(int, itemsAfter);

    XMLPropertyLoader p;
    p.setXML(value);
    QCOMPARE(p.itemCount(), itemsBefore);
    // The cursor is on item 0, which holds the property; it stays there while the list after it
    // gets shorter.
    p.setProp(QStringLiteral("p"), QStringLiteral("v"));
    QCOMPARE(p.itemCount(), itemsAfter);
    QCOMPARE(p.cursor(), 0);
    QCOMPARE(p.XML(), xmlAfter);
    QStringList seen;
    // The walk visits what is left, so an item that was removed from the document but kept in the
    // list would show here.
    for (p.MoveTo(0); !p.EOF_(); p.MoveNext())
        seen << propNames(p).join(u',');
    QCOMPARE(seen.size(), itemsAfter);
}

// ---------------------------------------------------------------------------------------------
// AddData

void TestPropList::addData_data()
{
    // The rows show what becomes of the former content. A record's properties move into an item of
    // their own, then the new item follows. A record without element properties has nothing to
    // move, so just the new one is added. A list simply grows.
    QTest::addColumn<QString>("value");  // "-" for a new loader, "!" after a failed assignment
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("xml");

    QTest::newRow("new loader") << "-" << 1 << 1 << tags("<I/>");
    QTest::newRow("new loader, twice") << "-" << 2 << 2 << tags("<I/><I/>");
    // The empty record does not turn into an empty first item: one call gives one item.
    QTest::newRow("empty record") << "" << 1 << 1 << tags("<I/>");
    QTest::newRow("record of two") << "<title>t</title><text>x</text>" << 1 << 2
                                   << tags("<I><title>t</title><text>x</text></I><I/>");
    // Only elements move into the first item. Text and comments stay in front of it, outside the
    // list's items, so the cursor no longer reaches them.
    QTest::newRow("record with text and comment")
        << "abc<!--c--><a>1</a>" << 1 << 2 << tags("abc<!--c--><I><a>1</a></I><I/>");
    QTest::newRow("record with text only") << "abc" << 1 << 1 << tags("abc<I/>");
    QTest::newRow("list of two") << tags("<I><a/></I><I/>") << 1 << 3
                                 << tags("<I><a/></I><I/><I/>");
    QTest::newRow("list, twice") << tags("<I><a/></I><I/>") << 2 << 4
                                 << tags("<I><a/></I><I/><I/><I/>");
    // The root already makes this a list, so a and b are not gathered into an item; they stay
    // beside the new one.
    QTest::newRow("ItemsTag root without items")
        << tags("<R><a>1</a><b/></R>") << 1 << 1 << tags("<a>1</a><b/><I/>");
    QTest::newRow("ItemsTag root without items, twice")
        << tags("<R><a>1</a></R>") << 2 << 2 << tags("<a>1</a><I/><I/>");
    QTest::newRow("after a failed assignment") << "!" << 1 << 1 << tags("<I/>");
}

void TestPropList::addData()
{
    QFETCH(QString, value);
    QFETCH(int, times);
    QFETCH(int, items);
    QFETCH(QString, xml);

    XMLPropertyLoader p;
    if (value == u"!")
        QVERIFY(errorOf([&] { p.setXML(QStringLiteral("<a")); }));
    else if (value != u"-")
        p.setXML(value);
    // False is the result in these cases, where the item is added, so it is no sign of failure. An
    // item that cannot be made is reported by an exception, as addDataWithInvalidItemTag shows.
    for (int i = 0; i < times; ++i)
        QCOMPARE(p.AddData(), false);

    QCOMPARE(p.itemPath(), tags("//R/I"));
    QCOMPARE(p.itemCount(), items);
    // The new item is the last one and becomes current, ready to be filled with setProp.
    QCOMPARE(p.cursor(), items - 1);
    QCOMPARE(p.GetPropCnt(), 0);
    QCOMPARE(p.XML(), xml);
    // The condition leaves out text that would be read differently: a single item gives a record,
    // and so does text that begins with something other than an item.
    if (items >= 2 && xml.startsWith(tags("<I"))) {  // the text form gives the same list again
        XMLPropertyLoader q;
        q.setXML(xml);
        QCOMPARE(q.itemCount(), items);
        QCOMPARE(q.XML(), xml);
    }
}

void TestPropList::addDataMakesNewItemCurrent()
{
    XMLPropertyLoader p;
    p.setXML(QStringLiteral("<title>t</title><text>x</text>"));
    QVERIFY(p.HasProp(QStringLiteral("title")));  // the record's properties have been looked at
    p.AddData();
    // The properties now seen must be those of the new item. A remembered list from the record
    // would give 2 and still find the title.
    QCOMPARE(p.GetPropCnt(), 0);
    QVERIFY(!p.HasProp(QStringLiteral("title")));
    p.setProp(QStringLiteral("title"), QStringLiteral("second"));
    // Going back shows that the former record moved into item 0 complete and in order, and that
    // the write reached only the new item.
    QVERIFY(p.MoveTo(0));
    QCOMPARE(propNames(p), QStringList({"title", "text"}));
    QCOMPARE(p.Prop(QStringLiteral("title")), QStringLiteral("t"));
    QVERIFY(p.MoveTo(1));
    QCOMPARE(p.Prop(QStringLiteral("title")), QStringLiteral("second"));
}

void TestPropList::addDataWithInvalidItemTag()
{
    XMLPropertyLoader p;
    p.setXML(QStringLiteral("<title>t</title><text>x</text>"));
    // The setter takes the tag unchecked; the error comes when an element of that name is to be
    // made.
    p.setItemTag(QStringLiteral("bad tag"));
    const auto e = errorOf([&] { p.AddData(); });
    QVERIFY(e);
    QCOMPARE(e->description(), kInvalidName);
    // The call fails before it rearranges the record: properties, count and markup are as they
    // were, and the loader can still be used.
    QCOMPARE(p.XML(), QStringLiteral("<title>t</title><text>x</text>"));
    QCOMPARE(p.itemCount(), 1);
    QCOMPARE(p.Prop(QStringLiteral("title")), QStringLiteral("t"));
}

// ---------------------------------------------------------------------------------------------
// Files

void TestPropList::loadData_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("itemsTag");
    QTest::addColumn<QString>("itemTag");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("xmlStart");

    QTest::newRow("ItemsTag root with declaration and comment")
        << "dictionary_with_declaration.xml"
        << "xslDictionary"
        << "keyword" << QStringList {"xsl:if（条件）", "xsl:value-of"} << "<keyword><title>";
    // The characters 髙 and ① are missing from the plain Shift_JIS table and are found in its
    // Windows extension, so this row also shows which table the decoder uses.
    QTest::newRow("Shift_JIS file")
        << "shift_jis_dictionary.xml"
        << "xslDictionary"
        << "keyword" << QStringList {"髙橋①", "日本語"} << "<keyword><title>";
    // This file is wrapped like plain text: the record has one property, other, and the title sits
    // inside it. The record itself has none, hence the empty entry.
    QTest::newRow("other root without declaration")
        << "other_root_plain.xml" << R << I << QStringList {""} << "<other><title>";
}

void TestPropList::loadData()
{
    QFETCH(QString, file);
    QFETCH(QString, itemsTag);
    QFETCH(QString, itemTag);
    QFETCH(QStringList, titles);
    QFETCH(QString, xmlStart);

    XMLPropertyLoader p;
    p.setItemsTag(itemsTag);
    p.setItemTag(itemTag);
    QVERIFY(p.LoadData(fixture(file)));
    QCOMPARE(p.itemCount(), titles.size());
    // This tells the two shapes apart: for a list the text begins with an item, for the wrapped
    // file with the file's own root.
    QVERIFY(p.XML().startsWith(xmlStart));
    QVERIFY(!p.XML().contains(QStringLiteral("<?xml")));
    QVERIFY(!p.XML().contains(QStringLiteral("<!--")));
    QStringList seen;
    // HasProp comes first, because reading a missing title would add one to the document. The loop
    // needs no MoveTo, as loading puts the cursor at 0.
    for (; !p.EOF_(); p.MoveNext())
        seen << (p.HasProp(QStringLiteral("title")) ? p.Prop(QStringLiteral("title")) : QString());
    QCOMPARE(seen, titles);
}

void TestPropList::loadDataFailureKeepsContent_data()
{
    // A file that is missing and one that does not parse are treated alike. A file that parses but
    // has an unusable root is another matter and throws.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("heldBefore");
    const QString missing = QStringLiteral("/nonexistent/folder/xsldic.xml");
    QTest::newRow("missing file, new loader") << missing << false;
    QTest::newRow("missing file, loader with a list") << missing << true;
    QTest::newRow("empty path") << QString() << true;
    QTest::newRow("malformed file") << fixture(QStringLiteral("malformed.xml")) << true;
}

// A file that cannot be loaded gives False and leaves the loader as it was (a loader that held
// nothing yet holds an empty record).
void TestPropList::loadDataFailureKeepsContent()
{
    QFETCH(QString, path);
    QFETCH(bool, heldBefore);

    XMLPropertyLoader p;
    if (heldBefore) {
        p.setXML(tags("<I><a>1</a></I><I><a>2</a></I>"));
        // The cursor is moved off 0, so that a reset by the failed load would be noticed.
        p.MoveNext();
    }
    const QString before = p.XML();
    QVERIFY(!p.LoadData(path));
    QCOMPARE(p.XML(), before);
    QCOMPARE(p.itemCount(), heldBefore ? 2 : 1);
    QCOMPARE(p.cursor(), heldBefore ? 1 : 0);
    // The value 2 comes from the second item, which shows that cursor and content still belong
    // together. In the new loader the property is created by this reading and is empty.
    QCOMPARE(p.Prop(QStringLiteral("a")), heldBefore ? QStringLiteral("2") : QString());

    // The one caller only tries another file.
    p.setItemsTag(QStringLiteral("xslDictionary"));
    p.setItemTag(QStringLiteral("keyword"));
    // The same loader then takes another file under new tags; the failed attempt left nothing
    // behind that stands in the way.
    QVERIFY(p.LoadData(fixture(QStringLiteral("dictionary_with_declaration.xml"))));
    QCOMPARE(p.itemCount(), 2);
}

void TestPropList::loadDataThrowsForOtherRootWithDeclaration()
{
    // The file is well-formed, but its root is not the ItemsTag and its declaration rules out
    // wrapping. LoadData then throws where a missing file gives false, so a caller has to handle
    // both.
    XMLPropertyLoader p;
    const auto e =
        errorOf([&] { p.LoadData(fixture(QStringLiteral("other_root_with_declaration.xml"))); });
    QVERIFY(e);
    QCOMPARE(e->number(), -2147221504);
    QCOMPARE(e->source(), QStringLiteral("ExProperty"));
    QCOMPARE(e->description(), kLoadFailed);
    // Unlike after a load that gave false, the loader is now without items.
    QVERIFY(p.EOF_());
}

// The keyword dictionary walked and cached the way start-up does, each record read back.
void TestPropList::loadDictionary()
{
    const QString path = dictionaryPath();
    QVERIFY(!path.isEmpty());
    XMLPropertyLoader dic;
    // The tags are set before loading because the file's root carries this name; with the default
    // tags it would count as another root.
    dic.setItemsTag(QStringLiteral("xslDictionary"));
    dic.setItemTag(QStringLiteral("keyword"));
    QVERIFY(dic.LoadData(path));
    // A lower bound guards against a file that loads but is nearly empty, for which the walk below
    // would pass trivially.
    QVERIFY(dic.itemCount() >= 50);

    const QStringList names {"title", "text", "description"};
    XMLPropertyLoader record;
    qsizetype listed = 0;
    // The walk ends at the first record without a title. The comparison with the item count after
    // the loop turns such an early end into a failure.
    while (!dic.EOF_() && dic.HasProp(QStringLiteral("title"))) {
        // Empty text gives a fresh empty record, so nothing is carried over from the keyword
        // before.
        record.setXML(QString());
        for (const QString& n : names)
            record.setProp(n, dic.Prop(n));
        // Each record goes through its text form, as a cached one would, and must come back with
        // the same names in the same order.
        XMLPropertyLoader back;
        back.setXML(record.XML());
        QCOMPARE(propNames(back), names);
        for (const QString& n : names)
            QCOMPARE(back.Prop(n), dic.Prop(n));
        ++listed;
        dic.MoveNext();
    }
    QCOMPARE(listed, dic.itemCount());
}

void TestPropList::saveDataRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.xml"));

    XMLPropertyLoader p;
    p.setItemsTag(QStringLiteral("xslDictionary"));
    p.setItemTag(QStringLiteral("keyword"));
    // A control character cannot stand in XML: it is kept as U+FFFD, so the file loads again.
    for (const QString& title : {QStringLiteral("一\u0001"), QStringLiteral("<two> & \"2\"")}) {
        // On the new loader the first call gives item 0, and the second adds item 1, so the file
        // holds two records.
        p.AddData();
        p.setProp(QStringLiteral("title"), title);
        p.setProp(QStringLiteral("text"), QStringLiteral("a\r\nb"));
    }
    const xml::SaveResult saved = p.SaveData(path);
    QVERIFY2(saved.ok, qPrintable(saved.description));

    XMLPropertyLoader q;
    // The second loader needs the same tags before it loads, because the file carries them as its
    // element names.
    q.setItemsTag(QStringLiteral("xslDictionary"));
    q.setItemTag(QStringLiteral("keyword"));
    QVERIFY(q.LoadData(path));
    QCOMPARE(q.itemCount(), 2);
    // The line breaks in the text property come back as LF. The control character needs no such
    // change, which shows that it was replaced when it was written and not when the file was
    // saved.
    QCOMPARE(q.XML(), p.XML().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QCOMPARE(q.Prop(QStringLiteral("title")), QStringLiteral("一\uFFFD"));
    QVERIFY(q.MoveTo(1));
    QCOMPARE(q.Prop(QStringLiteral("title")), QStringLiteral("<two> & \"2\""));
}

void TestPropList::saveDataWithoutDocument()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("none.xml"));
    XMLPropertyLoader p;
    const xml::SaveResult saved = p.SaveData(path);
    // An empty engine document is saved for comparison, so the test asks for the same result and
    // the same presence of a file without fixing what these are.
    const xml::SaveResult empty = xml::Document().save(dir.filePath(QStringLiteral("empty.xml")));
    QCOMPARE(saved.ok, empty.ok);
    QCOMPARE(QFileInfo::exists(path), QFileInfo::exists(dir.filePath(QStringLiteral("empty.xml"))));
    QCOMPARE(p.itemCount(), 0);  // saving gave it no document
}

// The loader needs no window, so the tests run under a core application and work without a
// display.
QTEST_GUILESS_MAIN(TestPropList)
#include "test_proplist.moc"
