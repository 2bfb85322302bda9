// The XML engine facade: parse errors, encodings, round trips, the engine's safety settings,
// transformations, atomic saving and the node operations the property list relies on.
#include "FileTestSupport.h"
#include "core/xml/XmlDocument.h"
#ifdef TOLVANE_DEBUGGED_RUNS
#include "core/debug/DebugSession.h"
#endif

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

const QString kXslNs = QStringLiteral("xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"");

// extraNs goes into the start tag and may hold further namespace declarations or other attributes.
// The three texts are filled in by one call of arg(), so a % and a digit inside body are not taken
// for a place marker, as they could be with three calls in a row.
QString stylesheet(const QString& body, const QString& extraNs = QString())
{
    return QStringLiteral("<xsl:stylesheet version=\"1.0\" %1 %2>%3</xsl:stylesheet>")
        .arg(kXslNs, extraNs, body);
}

// Japanese characters that Windows files hold and plain Shift_JIS lacks, a backslash, and two
// characters outside code page 932.
const QString kJapanese = QStringLiteral("\\①㈱髙日本");
const QString kOutside = QStringLiteral("😀ꙮ");

}  // namespace

// The tests share no document; what they have in common is the engine set up once in
// initTestCase() and the temporary folder that init() renews. Most come in pairs, with a _data
// function that lists inputs and expected results and a test that runs through xml::Document:
// load, then read, transform, save or change nodes. QTest calls init() before each data row as
// well, so a row finds an empty folder.
class TestXml : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first init(), so the engine is ready when the first document is made.
    void initTestCase() { xml::initEngine(); }
    void init()
    {
        // emplace() destroys the former QTemporaryDir first, and with it the folder and the files
        // of the test before.
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
    }

    void parseErrors_data();
    void parseErrors();
    void missingFile();
    void declaredEncodingIsKept();
    void saveShiftJis();
    void loadEncodings_data();
    void loadEncodings();
    void fileRoundTrip_data();
    void fileRoundTrip();
    void roundTripKeepsMarkup();
    void transformModeExpands();
    void externalEntitiesAreNeverRead_data();
    void externalEntitiesAreNeverRead();
    void entityExpansionIsRefused();
    void transform_data();
    void transform();
    void transformMessagesCarryLines();
    void transformLeavesSourceAlone();
    void noFileIsWritten();
    void relativeUrisResolveAgainstStylesheet();
    void saveFailsCleanly_data();
    void saveFailsCleanly();
    void saveReplacesFile();
    void nodeNames();
    void setTextIsLiteral();
    void childOperations();
    void nodeMarkupCarriesNamespaces();
    void selectNodes_data();
    void selectNodes();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::optional<QTemporaryDir> m_dir;  // a fresh one for every test
};

// ---- parsing -----------------------------------------------------------------------------

void TestXml::parseErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("linepos");
    QTest::addColumn<QString>("reasonHas");

    QTest::newRow("empty") << QByteArray() << 1 << 1 << "empty";
    QTest::newRow("unclosed tag on line 3")
        << QByteArray("<a>\r\n<b/>\r\n<c></a>") << 3 << 8 << "mismatch";
    // Here the column is that of the character itself, the fourth in the line.
    QTest::newRow("bad character") << QByteArray("<a>\x01</a>") << 1 << 4 << "Char";
    // The nine characters up to the semicolon are read before the name is looked up, so the column
    // is 10.
    QTest::newRow("undeclared entity") << QByteArray("<a>x&foo;y</a>") << 1 << 10 << "foo";
    // The prefix is noticed once the name has been read: <p:a has four characters, which gives
    // column 5.
    QTest::newRow("undeclared prefix") << QByteArray("<p:a/>") << 1 << 5 << "p";
    // The length is passed along, because a byte array made from a plain C string would end at the
    // NUL. The 11 counts the NUL as one character; the error lies on it, in column 6.
    QTest::newRow("NUL inside the root") << QByteArray("<a>ab\0c</a>", 11) << 1 << 6 << "0x0";
    // The text after the root is checked as well. The two spaces in the second line put the NUL in
    // column 3.
    QTest::newRow("NUL after the root") << QByteArray("<a/>\r\n  \0x", 10) << 2 << 3 << "0x0";
    // The mismatch comes first in the text, so it is the error reported, with its own position and
    // not that of the NUL at the end.
    QTest::newRow("earlier error wins over NUL")
        << QByteArray("<a>\n<b></a>\0", 12) << 2 << 8 << "mismatch";
    // Columns count UTF-16 units, as the panes do: the emoji takes two.
    QTest::newRow("column after an emoji")
        << QStringLiteral("<a>😀<b></a>").toUtf8() << 1 << 13 << "mismatch";
}

// Both parse modes must refuse each text with the same reason and position and leave the document
// empty. The reason has to be bare: no white space around it and no file name and line number in
// front, since the position is kept in fields of its own.
void TestXml::parseErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(int, linepos);
    QFETCH(QString, reasonHas);
    for (auto mode : {xml::ParseMode::RoundTrip, xml::ParseMode::Transform}) {
        xml::Document doc;
        QVERIFY(!doc.loadXMLUtf8(text, mode));
        const xml::ParseError& e = doc.parseError();
        QVERIFY2(e.reason.contains(reasonHas, Qt::CaseInsensitive), qPrintable(e.reason));
        QCOMPARE(e.reason, e.reason.trimmed());
        QVERIFY2(!QRegularExpression(QStringLiteral("^[^ ]*:\\d+:")).match(e.reason).hasMatch(),
                 qPrintable(e.reason));
        QCOMPARE(e.line, line);
        QCOMPARE(e.linepos, linepos);
        // After a failed load nothing of the half-read tree may remain.
        QVERIFY(doc.isEmpty());
        QVERIFY(doc.xml().isEmpty());
    }
    // The QString entry point reports the same.
    xml::Document doc;
    QVERIFY(!doc.loadXML(QString::fromUtf8(text)));
    QCOMPARE(doc.parseError().line, line);
}

void TestXml::missingFile()
{
    xml::Document doc;
    QVERIFY(!doc.load(path(QStringLiteral("nothere.xml"))));
    QVERIFY2(doc.parseError().reason.contains(QLatin1String("cannot be read")),
             qPrintable(doc.parseError().reason));
    // The path exists but cannot be read as a file, so a test for existence alone would not catch
    // it.
    QVERIFY(!doc.load(m_dir->path()));  // a folder
    QVERIFY(!doc.parseError().reason.isEmpty());
    QVERIFY(doc.isEmpty());

    // A bad file reports the parser's reason and position.
    QVERIFY(writeBytes(path(QStringLiteral("bad.xml")), "<a>\n<b>\n</a>"));
    QVERIFY(!doc.load(path(QStringLiteral("bad.xml"))));
    QCOMPARE(doc.parseError().line, 3);
    // The file's address belongs to the caller and is not repeated in the reason.
    QVERIFY(!doc.parseError().reason.startsWith(QLatin1String("file:")));
}

// ---- encodings ---------------------------------------------------------------------------

void TestXml::declaredEncodingIsKept()
{
    // The text is characters already: a Shift_JIS declaration must not re-decode them.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>")
        + kJapanese + QStringLiteral("</a>");
    xml::Document doc;
    QVERIFY(doc.loadXML(text));
    // Read again as Shift_JIS bytes, these characters would come out different or be lost.
    QCOMPARE(doc.documentElement().text(), kJapanese);
    QVERIFY2(doc.xml().startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>")),
             qPrintable(doc.xml()));
    QVERIFY(doc.xml().contains(kJapanese));

    // No declaration in, none out; and what comes out parses again to the same.
    QVERIFY(doc.loadXML(QStringLiteral("<a>x</a>")));
    // Trimmed because xml() ends a whole document with a line feed.
    QCOMPARE(doc.xml().trimmed(), QStringLiteral("<a>x</a>"));
    xml::Document again;
    QVERIFY(again.loadXML(doc.xml()));

    // A declared encoding that nothing can write is a parse error, not a later surprise.
    QVERIFY(!doc.loadXML(QStringLiteral("<?xml version=\"1.0\" encoding=\"no-such\"?><a/>")));
    QVERIFY(doc.parseError().reason.contains(QLatin1String("no-such")));
}

// Saves characters inside and outside the declared encoding and looks at the bytes themselves,
// because reading the file back with the same code would hide a mistake made in both directions.
void TestXml::saveShiftJis()
{
    xml::Document doc;
    QVERIFY(doc.loadXML(QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<a>")
                        + kJapanese + kOutside + QStringLiteral("</a>")));
    const QString file = path(QStringLiteral("sjis.xml"));
    const xml::SaveResult r = doc.save(file);
    QVERIFY2(r.ok, qPrintable(r.description));
    const QByteArray bytes = readBytes(file);
    QVERIFY2(bytes.startsWith("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"), bytes.constData());
    // Code page 932: backslash 5C, then ① ㈱ 髙 日 本.
    QVERIFY(bytes.contains("\x5C\x87\x40\x87\x8A\xFB\xFC\x93\xFA\x96\x7B"));
    // What the encoding lacks is written as a decimal character reference: U+1F600 is 128512 and
    // U+A66E is 42606. Nothing is replaced by a question mark, and the file still loads to the
    // full text below.
    QVERIFY(bytes.contains("&#128512;"));  // 😀
    QVERIFY(bytes.contains("&#42606;"));   // ꙮ
    xml::Document back;
    QVERIFY(back.load(file));
    QCOMPARE(back.documentElement().text(), kJapanese + kOutside);
}

void TestXml::loadEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("declared");  // what xml() names; empty for no encoding

    const QByteArray nihon = QStringLiteral("<a>日本</a>").toUtf8();
    QByteArray le("\xFF\xFE", 2), be("\xFE\xFF", 2);
    // Splits each UTF-16 unit into two bytes, the low one first for le and the high one first for
    // be. The character 日, U+65E5, becomes E5 65 and 65 E5.
    for (QChar c : QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>日本</a>")) {
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    QTest::newRow("UTF-16 LE with BOM") << le << "日本"
                                        << "UTF-16";
    QTest::newRow("UTF-16 BE with BOM") << be << "日本"
                                        << "UTF-16";
    // The byte order mark decides how the bytes are decoded, while the declaration is kept as
    // written and still shows in xml().
    QTest::newRow("UTF-8 BOM beats a Shift_JIS declaration")
        << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + nihon << "日本"
        << "Shift_JIS";
    QTest::newRow("UTF-8 without declaration") << nihon << "日本"
                                               << "";
    // In this encoding 5C must arrive as a backslash and not as a yen sign. The two bytes 87 40
    // are ①, which code page 932 has and plain Shift_JIS lacks.
    QTest::newRow("Shift_JIS as code page 932")
        << QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x5C\x87\x40\x93\xFA</a>")
        << "\\①日"
        << "Shift_JIS";
    // The other spelling selects the same decoder and is not replaced by the usual name in xml().
    QTest::newRow("sjis spelling")
        << QByteArray("<?xml version=\"1.0\" encoding=\"sjis\"?><a>\x5C</a>") << "\\"
        << "sjis";
    // EUC-JP writes the JIS code with the high bit of both bytes set: 日 is 46 7C in JIS and C6 FC
    // here.
    QTest::newRow("EUC-JP") << QByteArray(
        "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a>\xC6\xFC\xCB\xDC</a>")
                            << "日本"
                            << "EUC-JP";
    QTest::newRow("ISO-2022-JP") << QByteArray(
        "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><a>\x1B$BF|K\\\x1B(B</a>")
                                 << "日本"
                                 << "ISO-2022-JP";
}

void TestXml::loadEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, declared);
    const QString file = path(QStringLiteral("enc.xml"));
    QVERIFY(writeBytes(file, bytes));
    xml::Document doc;
    QVERIFY2(doc.load(file), qPrintable(doc.parseError().reason));
    QCOMPARE(doc.documentElement().text(), text);
    // A file without a declaration must not gain one, not even for the default encoding.
    if (declared.isEmpty())
        QVERIFY(!doc.xml().contains(QLatin1String("encoding=")));
    else
        QVERIFY2(doc.xml().contains(QStringLiteral("encoding=\"%1\"").arg(declared)),
                 qPrintable(doc.xml()));
}

// The sample text differs by row because EUC-JP is given only 日本, while the two Unicode encodings
// also carry a character outside the basic plane.
void TestXml::fileRoundTrip_data()
{
    QTest::addColumn<QByteArray>("encoded");  // the characters below as the encoding writes them
    QTest::addColumn<QString>("encoding");
    QTest::newRow("Shift_JIS") << QByteArray("\x5C\x87\x40\x87\x8A\xFB\xFC\x93\xFA\x96\x7B")
                               << "Shift_JIS";
    QTest::newRow("EUC-JP") << QByteArray("\xC6\xFC\xCB\xDC") << "EUC-JP";
    QTest::newRow("UTF-8") << QStringLiteral("①㈱髙日本😀").toUtf8() << "UTF-8";
    // The bytes are UTF-8 here as well; fileRoundTrip() turns the whole file into UTF-16
    // afterwards.
    QTest::newRow("UTF-16") << QStringLiteral("①㈱髙日本😀").toUtf8() << "UTF-16";
}

void TestXml::fileRoundTrip()
{
    // Opening a file and saving it unchanged gives the same characters in the same encoding,
    // comments, CDATA and processing instructions included.
    QFETCH(QByteArray, encoded);
    QFETCH(QString, encoding);
    // The CDATA section holds markup characters. If it were written back as ordinary text they
    // would appear escaped and the bytes would differ.
    QByteArray original = "<?xml version=\"1.0\" encoding=\"" + encoding.toLatin1()
        + "\"?>\n<!-- c -->\n<?pi x?>\n<a><![CDATA[<&>]]>" + encoded + "</a>\n";
    if (encoding == QLatin1String("UTF-16")) {  // little endian with its byte order mark
        const QString text = QString::fromUtf8(original);
        // Starts over with only the mark; the characters follow from the decoded copy.
        original = QByteArray("\xFF\xFE");
        for (QChar c : text)
            original.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    }
    const QString in = path(QStringLiteral("in.xml")), out = path(QStringLiteral("out.xml"));
    QVERIFY(writeBytes(in, original));
    xml::Document doc;
    QVERIFY2(doc.load(in), qPrintable(doc.parseError().reason));
    QVERIFY(doc.save(out).ok);
    // Compares bytes and not trees, so the mark, the line ends and the final line feed count too.
    QCOMPARE(readBytes(out), original);
}

void TestXml::roundTripKeepsMarkup()
{
    const QString text = QStringLiteral("<?xml version=\"1.0\"?>\n"
                                        "<!DOCTYPE a [\n<!ENTITY e \"v\">\n]>\n"
                                        "<?pi data?>\n"
                                        "<a>&e;<![CDATA[x<y]]><!--note-->t&amp;u&lt;</a>\n");
    xml::Document doc;
    // The reference, the CDATA section, the comment and the escaped characters sit side by side in
    // one element, so each has to be kept as a node of its own and not be joined into one text.
    QVERIFY(doc.loadXML(text, xml::ParseMode::RoundTrip));
    QCOMPARE(doc.xml(), text);

    // Markup characters and tabs in a namespace name and in an attribute default stay escaped.
    const QString escaped =
        QStringLiteral("<!DOCTYPE r [\n<!ATTLIST r a CDATA \"x&lt;y&amp;&#9;\">\n]>\n"
                       "<r xmlns:x=\"urn:a?b&amp;c\"><x:i/></r>\n");
    QVERIFY2(doc.loadXML(escaped, xml::ParseMode::RoundTrip), qPrintable(doc.parseError().reason));
    // The written text is not compared as such; it is parsed once more below, where a lost escape
    // shows as an error or a changed value.
    const QString written = doc.xml();
    xml::Document again;
    QVERIFY2(again.loadXML(written, xml::ParseMode::Transform), qPrintable(written));
    // Transform mode fills in the default declared in the DTD, so the attribute a appears although
    // the element was written without it. Its tab must have stayed a reference: a plain tab in an
    // attribute value is read as a space.
    QCOMPARE(again.documentElement().xml(),
             QStringLiteral("<r xmlns:x=\"urn:a?b&amp;c\" a=\"x&lt;y&amp;&#9;\"><x:i/></r>"));
    QCOMPARE(doc.xml(), written);  // the document itself is as it was
}

// Loads one text in both modes. For a transformation the entity becomes real nodes, the element b
// among them, and the default attribute d is added. In a round trip the reference stays and no
// attribute appears, so saving does not change what the user wrote.
void TestXml::transformModeExpands()
{
    const QString text = QStringLiteral(
        "<!DOCTYPE a [<!ENTITY e \"v<b/>\"><!ATTLIST a d CDATA \"def\">]><a>&e;</a>");
    xml::Document doc;
    QVERIFY(doc.loadXML(text, xml::ParseMode::Transform));
    QVERIFY2(doc.xml().contains(QLatin1String("<a d=\"def\">v<b/></a>")), qPrintable(doc.xml()));
    QVERIFY(doc.loadXML(text, xml::ParseMode::RoundTrip));
    QVERIFY(doc.xml().contains(QLatin1String("<a>&e;</a>")));
}

void TestXml::externalEntitiesAreNeverRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("named");

    const QString entity = QStringLiteral("<!DOCTYPE a [<!ENTITY e SYSTEM \"%1\">]><a>&e;</a>");
    const QString dtd = QStringLiteral("<!DOCTYPE a SYSTEM \"%1\"><a/>");
    // Only %1 is a place marker for arg(); the % p and %p; of the parameter entity are left alone
    // because no digit follows the sign.
    const QString pe = QStringLiteral("<!DOCTYPE a [<!ENTITY % p SYSTEM \"%1\"> %p;]><a/>");
    const int rt = int(xml::ParseMode::RoundTrip), tr = int(xml::ParseMode::Transform);
    // A text without a folder of its own reaches no local file: the entity is refused (a
    // warning) and the document stands without it...
    QTest::newRow("entity, transform") << entity << tr << true << "<a/>";
    // ...an external DTD likewise, without the DTD's defaults...
    QTest::newRow("DTD, transform") << dtd << tr << true << "<a/>";
    // ...and an entity that only the DTD declares fails instead of vanishing.
    QTest::newRow("entity from the DTD, transform")
        << QStringLiteral("<!DOCTYPE a SYSTEM \"%1\"><a>&x;</a>") << tr << false << "'x'";
    // The expected text is the root element without attributes, so neither the refused entity nor
    // a default from it may leave a trace.
    QTest::newRow("parameter entity, transform") << pe << tr << true << "<a/>";
    // Not expanded in a round trip: the reference itself survives.
    QTest::newRow("entity, round trip") << entity << rt << true << "&e;";
    // The document type declaration itself is kept, with its reference to the DTD, though the DTD
    // is not loaded.
    QTest::newRow("DTD, round trip") << dtd << rt << true << "SYSTEM";
}

// The column named is looked for in xml() when the text parses and in the reason when it does not.
void TestXml::externalEntitiesAreNeverRead()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(bool, parses);
    QFETCH(QString, named);
    const QString secret = path(QStringLiteral("secret.txt"));
    // The content would show however the file was used: as an entity it puts SECRET into the text,
    // and as a DTD it declares x and gives the element a an attribute with that value.
    QVERIFY(writeBytes(secret, "<!ENTITY x \"y\"><!ATTLIST a s CDATA \"SECRET\">SECRET"));
    // The texts are templates up to here; the address of the file in this test's own folder is
    // filled in now.
    text = text.arg(QUrl::fromLocalFile(secret).toString());
    xml::Document doc;
    QCOMPARE(doc.loadXML(text, xml::ParseMode(mode)), parses);
    if (parses) {
        QVERIFY2(doc.xml().contains(named), qPrintable(doc.xml()));
        QVERIFY(!doc.xml().contains(QLatin1String("SECRET")));
    } else {
        QVERIFY2(doc.parseError().reason.contains(named), qPrintable(doc.parseError().reason));
        // The refusal comes with a position in the text, not only with a reason.
        QVERIFY(doc.parseError().line > 0);
    }
    // Loading the same from a file changes nothing in a round trip (for a document to
    // transform, a file beside it is its own: test_fidelity).
    if (xml::ParseMode(mode) == xml::ParseMode::RoundTrip) {
        QVERIFY(writeBytes(path(QStringLiteral("ext.xml")), text.toUtf8()));
        QCOMPARE(doc.load(path(QStringLiteral("ext.xml")), xml::ParseMode(mode)), parses);
    }
}

void TestXml::entityExpansionIsRefused()
{
    // Ten levels of ten references each: 10^10 copies if nothing stopped it.
    QString text = QStringLiteral("<!DOCTYPE l [<!ENTITY e0 \"lol\">");
    // Each level refers ten times to the one below: e1 stands for 10 copies, e2 for 100 and e10
    // for 10^10.
    for (int level = 1; level <= 10; ++level) {
        text += QStringLiteral("<!ENTITY e%1 \"").arg(level);
        for (int k = 0; k < 10; ++k)
            text += QStringLiteral("&e%1;").arg(level - 1);
        text += QStringLiteral("\">");
    }
    text += QStringLiteral("]><l>&e10;</l>");
    // The round-trip mode has to refuse it too, although it leaves references unexpanded
    // elsewhere.
    for (auto mode : {xml::ParseMode::RoundTrip, xml::ParseMode::Transform}) {
        xml::Document doc;
        QVERIFY(!doc.loadXML(text, mode));
        QVERIFY(!doc.parseError().reason.isEmpty());
    }
}

// ---- transformations ---------------------------------------------------------------------

void TestXml::transform_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("xsl");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");  // in the output, or in the description

    // The rows count on three i elements with 7 as the largest value.
    const QString src = QStringLiteral("<r><i>2</i><i>7</i><i>5</i></r>");
    QTest::newRow("identity")
        << src
        << stylesheet(QStringLiteral(
               "<xsl:output omit-xml-declaration=\"yes\"/><xsl:template match=\"@*|node()\">"
               "<xsl:copy><xsl:apply-templates select=\"@*|node()\"/></xsl:copy></xsl:template>"))
        << true << src;
    // A variable built from markup is a tree fragment, and XSLT 1.0 does not allow a path into it
    // without such a conversion. The fragment has two x elements, the second holding b, hence
    // "2b".
    QTest::newRow("msxsl:node-set of a tree fragment")
        << src
        << stylesheet(QStringLiteral(
                          "<xsl:output method=\"text\"/><xsl:variable name=\"v\"><x>a</x><x>b</x>"
                          "</xsl:variable><xsl:template match=\"/\">"
                          "<xsl:value-of select=\"count(msxsl:node-set($v)/x)\"/>"
                          "<xsl:value-of select=\"msxsl:node-set($v)/x[2]\"/></xsl:template>"),
                      QStringLiteral("xmlns:msxsl=\"urn:schemas-microsoft-com:xslt\""))
        << true << "2b";
    // A string comes back as its own text and a node-set as itself: the s is followed by the count
    // of 3.
    QTest::newRow("msxsl:node-set of a string and of a node-set")
        << src
        << stylesheet(QStringLiteral(
                          "<xsl:output method=\"text\"/><xsl:template match=\"/\">"
                          "<xsl:value-of select=\"msxsl:node-set('s')\"/>"
                          "<xsl:value-of select=\"count(msxsl:node-set(//i))\"/></xsl:template>"),
                      QStringLiteral("xmlns:msxsl=\"urn:schemas-microsoft-com:xslt\""))
        << true << "s3";
    // The largest of 2, 7 and 5 and then the number of tokens in a b c: 7 and 3, written without a
    // space between them.
    QTest::newRow("EXSLT")
        << src
        << stylesheet(QStringLiteral(
                          "<xsl:output method=\"text\"/><xsl:template match=\"/\">"
                          "<xsl:value-of select=\"math:max(//i)\"/>"
                          "<xsl:value-of select=\"count(str:tokenize('a b c'))\"/></xsl:template>"),
                      QStringLiteral("xmlns:math=\"http://exslt.org/math\" "
                                     "xmlns:str=\"http://exslt.org/strings\""))
        << true << "73";
    // The output is a string of characters. It names Shift_JIS in its declaration, but the
    // characters must arrive whole and not as bytes of that encoding.
    QTest::newRow("Shift_JIS output")
        << src
        << stylesheet(
               QStringLiteral("<xsl:output encoding=\"Shift_JIS\"/><xsl:template match=\"/\">"
                              "<o>日本①髙</o></xsl:template>"))
        << true << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<o>日本①髙</o>";
    // The head in the stylesheet is empty; the HTML output method adds the charset to it.
    QTest::newRow("HTML output names its charset")
        << src
        << stylesheet(QStringLiteral(
               "<xsl:output method=\"html\" encoding=\"Shift_JIS\"/><xsl:template match=\"/\">"
               "<html><head/><body>日本</body></html></xsl:template>"))
        << true << "charset=Shift_JIS\"></head>\n<body>日本</body>";
    // A message alone is no failure: the run counts as successful and its text does not show up in
    // failureText().
    QTest::newRow("a message that does not terminate")
        << src
        << stylesheet(QStringLiteral("<xsl:output method=\"text\"/><xsl:template match=\"/\">"
                                     "<xsl:message>note</xsl:message>done</xsl:template>"))
        << true << "done";
    // An empty result is a success too, so a caller has to look at ok and not at the length of the
    // output.
    QTest::newRow("empty output")
        << src
        << stylesheet(QStringLiteral("<xsl:output method=\"text\"/><xsl:template match=\"/\"/>"))
        << true << "";
    QTest::newRow("terminating message")
        << src
        << stylesheet(QStringLiteral(
               "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">Stop: <xsl:value-of "
               "select=\"count(//i)\"/> items</xsl:message></xsl:template>"))
        << false << "Stop: 3 items";
    // The wording is left open: the empty text is contained in any message, and transform() still
    // asks for one that is not empty.
    QTest::newRow("not a stylesheet")
        << src << QStringLiteral("<html><body/></html>") << false << "";
    QTest::newRow("compile error")
        << src
        << stylesheet(QStringLiteral("<xsl:template match=\"/\"><xsl:value-of/></xsl:template>"))
        << false << "value-of";
    // XSLT allows a processor to go on with an empty node-set here. This one fails the run and
    // names the address, so the user does not get a result with a piece missing.
    QTest::newRow("network document")
        << src
        << stylesheet(
               QStringLiteral("<xsl:template match=\"/\"><o><xsl:copy-of "
                              "select=\"document('http://127.0.0.1:1/x')\"/></o></xsl:template>"))
        << false << "http://127.0.0.1:1/x";
    // The same rule holds for a local file that does not exist.
    QTest::newRow("missing local document")
        << src
        << stylesheet(
               QStringLiteral("<xsl:template match=\"/\"><o><xsl:copy-of "
                              "select=\"document('no-such-file.xml')\"/></o></xsl:template>"))
        << false << "no-such-file.xml";
    // An import is resolved while the stylesheet is compiled, so this fails before a template
    // runs.
    QTest::newRow("network import")
        << src << stylesheet(QStringLiteral("<xsl:import href=\"http://127.0.0.1:1/x.xsl\"/>"))
        << false << "http://127.0.0.1:1/x.xsl";
}

// Both texts are parsed in transform mode and must load; a stylesheet that is wrong as a
// stylesheet only fails in transformNode(). A failed run gives no output at all, not even what was
// produced before the error.
void TestXml::transform()
{
    QFETCH(QString, source);
    QFETCH(QString, xsl);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    xml::Document doc, style;
    QVERIFY(doc.loadXML(source, xml::ParseMode::Transform));
    QVERIFY(style.loadXML(xsl, xml::ParseMode::Transform));
    const xml::TransformResult r = doc.transformNode(style);
    QCOMPARE(r.ok, ok);
    if (ok) {
        QVERIFY2(r.output.contains(expected), qPrintable(r.output));
        QVERIFY(xml::failureText(r).isEmpty());
        // contains() is true for an empty text whatever the output is, so the empty case needs a
        // check of its own.
        if (expected.isEmpty())
            QVERIFY(r.output.isEmpty());
    } else {
        QVERIFY(r.output.isEmpty());
        QVERIFY(!xml::failureText(r).isEmpty());
        QVERIFY2(xml::failureText(r).contains(expected), qPrintable(xml::failureText(r)));
        // Lines end with CR LF only.
        QCOMPARE(xml::failureText(r).count(QLatin1Char('\n')),
                 xml::failureText(r).count(QLatin1String("\r\n")));
    }
#ifdef TOLVANE_DEBUGGED_RUNS
    // The same run under the debugger, with nothing to stop at, comes out the same.
    debug::Session session;
    xml::TransformOptions options;
    // The options hold only the session's address, so the session has to live until the run is
    // over; it is declared before them.
    options.observers = {&session};
    const xml::TransformResult debugged = doc.transformNode(style, options);
    QCOMPARE(debugged.ok, r.ok);
    QCOMPARE(debugged.output, r.output);
    QCOMPARE(xml::failureText(debugged), xml::failureText(r));
    // A stylesheet that does not compile never starts the run.
    QVERIFY(session.state() == debug::Session::State::Ended
            || session.state() == debug::Session::State::Idle);
#endif
}

// The first message comes from the stylesheet itself and the second from the engine, for a
// variable that does not exist. Both must appear in the order of the run, so the user can see how
// far it got.
void TestXml::transformMessagesCarryLines()
{
    // Every message of the run, in order, one per line, with the stylesheet line.
    const QString xsl = QStringLiteral(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
        "<xsl:template match=\"/\">\n"
        "<xsl:message>first</xsl:message>\n"
        "<xsl:value-of select=\"$undefined\"/>\n"
        "</xsl:template>\n"
        "</xsl:stylesheet>");
    xml::Document doc, style;
    QVERIFY(doc.loadXML(QStringLiteral("<r/>")));
    QVERIFY(style.loadXML(xsl, xml::ParseMode::Transform));
    const xml::TransformResult r = doc.transformNode(style);
    QVERIFY(!r.ok);
    const QStringList lines = xml::failureText(r).split(QLatin1String("\r\n"));
    QVERIFY2(lines.size() >= 2, qPrintable(xml::failureText(r)));
    QCOMPARE(lines.first(), QStringLiteral("first"));
    // The value-of stands in the fourth line of the text above, counted from the xsl:stylesheet
    // tag.
    QVERIFY2(xml::failureText(r).contains(QLatin1String("line 4")), qPrintable(xml::failureText(r)));
    QVERIFY2(xml::failureText(r).contains(QLatin1String("undefined")), qPrintable(xml::failureText(r)));
    QVERIFY(!xml::failureText(r).contains(QLatin1String("file:")));
}

void TestXml::transformLeavesSourceAlone()
{
    // xsl:strip-space would remove the source's white space in place.
    xml::Document doc, style;
    QVERIFY(doc.loadXML(QStringLiteral("<r> <i/> </r>")));
    QVERIFY(style.loadXML(stylesheet(QStringLiteral(
        "<xsl:strip-space elements=\"*\"/><xsl:output method=\"text\"/>"
        "<xsl:template match=\"/\"><xsl:value-of select=\"count(/r/node())\"/></xsl:template>"))));
    xml::Node root = doc.documentElement();
    // Held across both runs. If a run removed the white space from the source, this handle would
    // no longer belong to a child of the root.
    const xml::Node space = root.child(0);
    // The stylesheet sees one node, because the two white space texts are stripped for it. The
    // second run would give a different result or fail if the first had left its mark on the
    // source.
    for (int run = 0; run < 2; ++run) {
        const xml::TransformResult r = doc.transformNode(style);
        QVERIFY2(r.ok, qPrintable(xml::failureText(r)));
        QCOMPARE(r.output, QStringLiteral("1"));
    }
    QCOMPARE(root.childCount(), 3);
    QCOMPARE(space.nodeName(), QStringLiteral("#text"));
    // The tree may still change and be searched in document order afterwards.
    root.insertBefore(doc.createElement(QStringLiteral("first")), root.child(0));
    const std::vector<xml::Node> all = doc.selectNodes(QStringLiteral("//*"));
    // The elements r, first and i. The new one must come second, which needs the document order to
    // be right after the insertion and not as it was during the runs.
    QCOMPARE(all.size(), size_t(3));
    QCOMPARE(all[1].nodeName(), QStringLiteral("first"));
}

// Tries to write through an extension element of the stylesheet, once into a folder that exists
// and once into one that would have to be made first. Both runs have to fail, and neither the file
// nor the folder may appear.
void TestXml::noFileIsWritten()
{
    const QString target = path(QStringLiteral("written.xml"));
    const QString folder = path(QStringLiteral("made"));
    for (const QString& body :
         {QStringLiteral("<exsl:document href=\"%1\"><x/></exsl:document>").arg(target),
          QStringLiteral("<exsl:document href=\"%1/x.xml\"><x/></exsl:document>").arg(folder)}) {
        xml::Document doc, style;
        QVERIFY(doc.loadXML(QStringLiteral("<r/>")));
        QVERIFY(style.loadXML(
            stylesheet(QStringLiteral("<xsl:template match=\"/\">%1</xsl:template>").arg(body),
                       QStringLiteral("xmlns:exsl=\"http://exslt.org/common\" "
                                      "extension-element-prefixes=\"exsl\""))));
        const xml::TransformResult r = doc.transformNode(style);
        QVERIFY(!r.ok);
        QVERIFY2(xml::failureText(r).contains(QLatin1String("denied")), qPrintable(xml::failureText(r)));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(folder));
    }
}

// Runs one stylesheet three times: loaded from a file, as text that was given a path, and as text
// without one. Import, document('data.xml') and document('') each have to find their target.
void TestXml::relativeUrisResolveAgainstStylesheet()
{
    QDir(m_dir->path()).mkdir(QStringLiteral("sub"));
    QVERIFY(writeBytes(path(QStringLiteral("sub/data.xml")), "<d>from sub</d>"));
    QVERIFY(writeBytes(
        path(QStringLiteral("sub/common.xsl")),
        stylesheet(QStringLiteral("<xsl:template name=\"t\">imported</xsl:template>")).toUtf8()));
    const QString xsl = stylesheet(
        QStringLiteral("<xsl:import href=\"common.xsl\"/><xsl:output method=\"text\"/>"
                       "<xsl:template match=\"/\"><xsl:value-of select=\"document('data.xml')\"/> "
                       "<xsl:call-template name=\"t\"/> <xsl:value-of "
                       "select=\"count(document('')//xsl:template)\"/>"
                       "</xsl:template>"));
    xml::Document doc, style;
    QVERIFY(doc.loadXML(QStringLiteral("<r/>")));

    // A stylesheet file: relative to its folder.
    QVERIFY(writeBytes(path(QStringLiteral("sub/main.xsl")), xsl.toUtf8()));
    QVERIFY(style.load(path(QStringLiteral("sub/main.xsl")), xml::ParseMode::Transform));
    xml::TransformResult r = doc.transformNode(style);
    QVERIFY2(r.ok, qPrintable(xml::failureText(r)));
    // The pieces are joined because white space alone between two instructions is not output. The
    // 1 comes from document(''), which is the main stylesheet by itself: the imported template is
    // not counted.
    QCOMPARE(r.output, QStringLiteral("from subimported1"));

    // Pane text with the file it belongs to.
    QVERIFY(style.loadXML(xsl, xml::ParseMode::Transform));
    // The path is set between two loads of the same text, and the run uses the text loaded after
    // it, so the path has to last beyond a reload.
    style.setUrl(path(QStringLiteral("sub/main.xsl")));
    QVERIFY(style.loadXML(xsl, xml::ParseMode::Transform));
    r = doc.transformNode(style);
    QVERIFY2(r.ok, qPrintable(xml::failureText(r)));

    // Pane text without a file: relative to the current directory.
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(path(QStringLiteral("sub"))));
    // A fresh document, as style already has the path of the file from the steps above.
    xml::Document pane;
    QVERIFY(pane.loadXML(xsl, xml::ParseMode::Transform));
    r = doc.transformNode(pane);
    // The current directory belongs to the whole process. It goes back before the checks, because
    // a failed one would leave the test with it changed.
    QDir::setCurrent(old);
    QVERIFY2(r.ok, qPrintable(xml::failureText(r)));
    QCOMPARE(r.output, QStringLiteral("from subimported1"));
}

// ---- saving ------------------------------------------------------------------------------

void TestXml::saveFailsCleanly_data()
{
    QTest::addColumn<QString>("target");
    // Here the name is taken by a folder, in the next row the folder to write into is absent.
    QTest::newRow("a folder of that name") << QStringLiteral("folder");
    QTest::newRow("a missing folder") << QStringLiteral("missing/x.xml");
}

void TestXml::saveFailsCleanly()
{
    QFETCH(QString, target);
    QDir(m_dir->path()).mkdir(QStringLiteral("folder"));
    // The file inside shows whether the folder was removed or emptied to make room for the target.
    QVERIFY(writeBytes(path(QStringLiteral("folder/inside.xml")), "keep"));
    xml::Document doc;
    QVERIFY(doc.loadXML(QStringLiteral("<a/>")));
    const xml::SaveResult r = doc.save(path(target));
    QVERIFY(!r.ok);
    QVERIFY(!r.description.isEmpty());
    QVERIFY(QFileInfo(path(QStringLiteral("folder"))).isDir());
    QCOMPARE(readBytes(path(QStringLiteral("folder/inside.xml"))), QByteArray("keep"));
    // Saving must not create the missing folder on its way.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("missing"))));
    // Nothing half-written is left beside the target.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

void TestXml::saveReplacesFile()
{
    const QString file = path(QStringLiteral("doc.xml"));
    // Longer than the new content on purpose: bytes left over from the old file would show behind
    // the new ones.
    QVERIFY(writeBytes(file, "old content that is longer than the new one"));
    xml::Document doc;
    QVERIFY(doc.loadXML(QStringLiteral("<a>new</a>")));
    QVERIFY(doc.save(file).ok);
    // The saved document ends with a line feed that the loaded text did not have.
    QCOMPARE(readBytes(file), QByteArray("<a>new</a>\n"));
    QVERIFY(!xml::Document().save(file).ok);  // nothing to write
    // The attempt to save an empty document must fail before it touches the file that is there.
    QCOMPARE(readBytes(file), QByteArray("<a>new</a>\n"));
}

// ---- nodes -------------------------------------------------------------------------------

void TestXml::nodeNames()
{
    xml::Document doc;
    QVERIFY(doc.loadXML(
        QStringLiteral("<p:r xmlns:p=\"u\"><e/>t<![CDATA[c]]><!--m--><?target d?></p:r>")));
    xml::Node root = doc.documentElement();
    QCOMPARE(root.nodeName(), QStringLiteral("p:r"));
    QVERIFY(root.isElement());
    QStringList names;
    for (const xml::Node& n : root.children())
        names << n.nodeName();
    QCOMPARE(names, (QStringList {"e", "#text", "#cdata-section", "#comment", "target"}));
    QCOMPARE(root.childCount(), 5);
    // An index outside 0 to 4 gives a null node on either side and not a failure.
    QVERIFY(root.child(5).isNull());
    QVERIFY(root.child(-1).isNull());
    // The text joins the text node and the CDATA section and leaves out the comment and the
    // processing instruction.
    QCOMPARE(root.text(), QStringLiteral("tc"));
    QCOMPARE(doc.text(), QStringLiteral("tc"));
    // A null node answers each of these questions with an empty value, so a caller may go on
    // asking without a check first.
    const xml::Node none;
    QVERIFY(none.nodeName().isEmpty() && none.text().isEmpty() && none.xml().isEmpty());
    QCOMPARE(none.childCount(), 0);
}

// The argument of setText() is plain text: markup characters in it, and even something that looks
// like a reference, have to come back unchanged. The test follows it through text(), the node's
// markup, a parse of that markup and a saved file.
void TestXml::setTextIsLiteral()
{
    xml::Document doc;
    xml::Node e = doc.createElement(QStringLiteral("x"));
    QVERIFY(!e.isNull());
    QVERIFY(doc.isEmpty());  // not in the tree
    e.setText(QStringLiteral("a<b&c>\r\nd &amp;"));
    QCOMPARE(e.childCount(), 1);
    QCOMPARE(e.text(), QStringLiteral("a<b&c>\r\nd &amp;"));
    // Escaped as character data; the CR LF stays as it is.
    QCOMPARE(e.xml(), QStringLiteral("<x>a&lt;b&amp;c&gt;\r\nd &amp;amp;</x>"));
    xml::Document back;
    QVERIFY(back.loadXML(e.xml()));
    // An XML parser turns CR LF into a single LF, so the CR is lost when the markup is parsed as
    // it is.
    QCOMPARE(back.documentElement().text(), QStringLiteral("a<b&c>\nd &amp;"));

    // In a whole document too; a file keeps the CR as a reference, so it reads back as one.
    QVERIFY(doc.loadXML(QStringLiteral("<r/>")));
    doc.documentElement().setText(QStringLiteral("1\r\n2"));
    QCOMPARE(doc.xml(), QStringLiteral("<r>1\r\n2</r>\n"));
    QVERIFY(doc.save(path(QStringLiteral("cr.xml"))).ok);
    QCOMPARE(readBytes(path(QStringLiteral("cr.xml"))), QByteArray("<r>1&#13;\n2</r>\n"));
    // The reference in the file is not subject to that rule, so the text comes back with its CR.
    QVERIFY(back.load(path(QStringLiteral("cr.xml"))));
    QCOMPARE(back.documentElement().text(), QStringLiteral("1\r\n2"));

    e = doc.createElement(QStringLiteral("x"));
    e.setText(QString());
    // An empty text makes no text node at all, which is why the element is written in its short
    // form.
    QCOMPARE(e.childCount(), 0);
    QCOMPARE(e.xml(), QStringLiteral("<x/>"));
    // A name that is not valid in XML gives a null node, so the result has to be checked before
    // use.
    QVERIFY(doc.createElement(QStringLiteral("not a name")).isNull());
}

// Moves nodes between parents while handles to them are held. A call that succeeds returns the
// node it worked on; one that is refused returns a null node.
void TestXml::childOperations()
{
    xml::Document doc;
    QVERIFY(doc.loadXML(QStringLiteral("<r><a/><b/></r>")));
    xml::Node r = doc.documentElement();
    xml::Node a = r.child(0), b = r.child(1);

    const xml::Node c = doc.createElement(QStringLiteral("c"));
    QCOMPARE(r.insertBefore(c, xml::Node()), c);  // no reference: appended
    // An element outside the tree that serves as a source of text nodes: setText() makes one, and
    // child(0) hands it out to be moved.
    xml::Node holder = doc.createElement(QStringLiteral("t"));
    holder.setText(QStringLiteral("1"));
    xml::Node one = holder.child(0);
    QCOMPARE(r.insertBefore(one, b), one);  // moved out of holder
    // Inserting a node that has a parent takes it away from there, so the element it came from is
    // empty now.
    QCOMPARE(holder.childCount(), 0);
    QCOMPARE(r.xml(), QStringLiteral("<r><a/>1<b/><c/></r>"));

    // Two text nodes side by side stay two nodes: the held handle must not be merged away.
    holder.setText(QStringLiteral("2"));
    QCOMPARE(r.insertBefore(holder.child(0), b).text(), QStringLiteral("2"));
    // The children are a, 1, 2, b and c, with the two texts still apart.
    QCOMPARE(r.childCount(), 5);
    QCOMPARE(one.text(), QStringLiteral("1"));

    QCOMPARE(r.removeChild(a), a);
    // With a gone, the text moves up to the first place.
    QCOMPARE(r.child(0), one);
    QVERIFY(r.removeChild(a).isNull());           // no longer a child
    QCOMPARE(a.nodeName(), QStringLiteral("a"));  // still usable
    QCOMPARE(r.appendChild(a), a);                // and insertable again
    QCOMPARE(r.child(r.childCount() - 1), a);

    // Refused: an element below itself, a reference that is not a child, another document's
    // node, a child for a text node.
    QVERIFY(a.insertBefore(r, xml::Node()).isNull());
    QVERIFY(r.insertBefore(doc.createElement(QStringLiteral("z")), holder).isNull());
    xml::Document other;
    QVERIFY(other.loadXML(QStringLiteral("<o/>")));
    QVERIFY(r.appendChild(other.documentElement()).isNull());
    QVERIFY(one.appendChild(doc.createElement(QStringLiteral("z"))).isNull());

    // Setting the text drops the children from the tree; handles to them stay valid.
    r.setText(QStringLiteral("only"));
    // Five children were replaced by a single text node.
    QCOMPARE(r.childCount(), 1);
    QCOMPARE(b.nodeName(), QStringLiteral("b"));
    QCOMPARE(one.text(), QStringLiteral("1"));
    QCOMPARE(doc.xml(), QStringLiteral("<r>only</r>\n"));
}

// Takes the markup of a child whose prefix is declared only on its parent. The declaration has to
// be written along with the child, or the piece could not be parsed alone.
void TestXml::nodeMarkupCarriesNamespaces()
{
    xml::Document doc;
    QVERIFY(doc.loadXML(QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><p:r "
                                       "xmlns:p=\"u\"><p:a q=\"1\">x</p:a></p:r>")));
    // The markup is passed on by itself, without the root around it.
    const QString markup = doc.documentElement().child(0).xml();
    xml::Document part;
    QVERIFY2(part.loadXML(markup), qPrintable(markup));
    QCOMPARE(part.documentElement().nodeName(), QStringLiteral("p:a"));
    // The root's own markup has no declaration in front of it.
    QVERIFY(doc.documentElement().xml().startsWith(QLatin1String("<p:r")));
}

void TestXml::selectNodes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("descendants") << "//r/i" << QStringList {"i", "i"};
    QTest::newRow("all children") << "//r/*" << QStringList {"i", "j", "i"};
    // The path also matches the text t between the elements, but the list returns elements only,
    // so the result is the same as for the row above.
    QTest::newRow("elements only") << "//r/node()" << QStringList {"i", "j", "i"};
    // A path that cannot be evaluated, here and in the next two rows, gives an empty list and not
    // a failure. A caller cannot tell it from a path without matches.
    QTest::newRow("invalid") << "//r[" << QStringList();
    QTest::newRow("unknown prefix") << "//x:r" << QStringList();
    QTest::newRow("not a node-set") << "count(//i)" << QStringList();
}

// The local variable path hides the member function of that name, which is not needed here because
// nothing is read from a file.
void TestXml::selectNodes()
{
    QFETCH(QString, path);
    QFETCH(QStringList, names);
    xml::Document doc;
    QVERIFY(doc.loadXML(QStringLiteral("<r><i/>t<j/><i/></r>")));
    // The nodes are collected once, in document order, and the list does not follow later changes
    // of the tree.
    const std::vector<xml::Node> nodes = doc.selectNodes(path);
    QStringList got;
    for (const xml::Node& n : nodes)
        got << n.nodeName();
    QCOMPARE(got, names);
    // The list stays as made when the tree changes.
    if (!nodes.empty()) {
        // The first match is taken out of the tree while the list still holds it. Its handle has
        // to stay usable, which is what lets a caller remove nodes while going through the list.
        doc.documentElement().removeChild(nodes.front());
        QCOMPARE(nodes.size(), size_t(names.size()));
        QCOMPARE(nodes.front().nodeName(), names.front());
    }
}

QTEST_GUILESS_MAIN(TestXml)
#include "test_xml.moc"
