// Short texts of a document to transform are kept inside their nodes: every way a
// transformation reads, joins, copies or strips them gives the text as written, in the source
// and in a document() result, and a stylesheet module's own short texts are what it says.
#include "core/transform/ApplyStylesheet.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Wraps body as the top level of a 1.0 stylesheet with text output. The body lands after
// xsl:output, so it can add top-level elements of its own (strip-space, a key, a second output),
// but not an xsl:import, which has to come first.
QByteArray stylesheet(const QByteArray& body)
{
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
           "<xsl:output method='text' encoding='UTF-8'/>"
        + body + "</xsl:stylesheet>";
}

// Every text of the document, each in brackets.
const QByteArray kEachText = stylesheet("<xsl:template match='/'><xsl:for-each select='//text()'>"
                                        "[<xsl:value-of select='.'/>]</xsl:for-each>"
                                        "</xsl:template>");

// True only if the file opens and every byte is taken; a short write counts as a failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Closed by its destructor on return, so the bytes are in the file before a transformation
    // opens it.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

class TestShortTexts : public QObject {
    Q_OBJECT

private slots:
    void textsAsWritten_data();
    void textsAsWritten();
    void keptSourceReadAgain();
    void documentAndModuleTexts();
};

// Each row gives a source, a stylesheet and the whole text output. An empty element has no text
// node, so in the first row the last t adds no pair of brackets.
void TestShortTexts::textsAsWritten_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("xsl");
    QTest::addColumn<QString>("expected");

    // 15 bytes fit into a node, 16 do not; a text that starts short and grows is joined from
    // its pieces (a reference, a CR LF, a character reference each ends one).
    QTest::newRow("at the size that fits, and one over")
        << QByteArray("<r><t>abcdefghijklmno</t><t>abcdefghijklmnop</t><t>a</t><t/></r>") << kEachText
        << QStringLiteral("[abcdefghijklmno][abcdefghijklmnop][a]");
    // The parser turns each CR LF into a single LF, hence the plain line feeds expected. The last
    // text starts with the two bytes "ab" and ends at 27, so it outgrows the node while being
    // joined.
    QTest::newRow("joined from pieces that start short")
        << QByteArray("<r><t>a&amp;b</t><t>x\r\ny\r\nz</t><t>&#x41;&#x3042;bc</t>"
                      "<t>ab&lt;cdefghijklmnopqrstuvwxyz</t></r>")
        << kEachText << QStringLiteral("[a&b][x\ny\nz][Aあbc][ab<cdefghijklmnopqrstuvwxyz]");
    // The limit counts UTF-8 bytes, not characters: the texts take 6, 21 and 2 bytes, so the seven
    // characters of the second one do not fit.
    QTest::newRow("outside ASCII")
        << QByteArray("<r><t>大阪</t><t>東京都の箱付き</t><t>é</t></r>") << kEachText
        << QStringLiteral("[大阪][東京都の箱付き][é]");
    // An entity can be a whole text or a part of one, short or long (25 bytes). CDATA and the text
    // around it form one text node in XPath, so the last element gives one pair of brackets, not
    // three.
    QTest::newRow("from an internal entity, and CDATA merged")
        << QByteArray("<!DOCTYPE r [<!ENTITY e 'ok'><!ENTITY long 'a longer replacement text'>]>"
                      "<r><t>&e;</t><t>x&e;y</t><t>&long;</t><t>a<![CDATA[<b>]]>c</t></r>")
        << kEachText << QStringLiteral("[ok][xoky][a longer replacement text][a<b>c]");
    // The body's own xsl:output comes later and turns the method to xml. The ampersand has to be
    // escaped again on the way out; the line feed at the end is the serializer's, as the source
    // has none.
    QTest::newRow("copied whole")
        << QByteArray("<r><i>1</i><i>ab&amp;c</i><i>大</i></r>")
        << stylesheet("<xsl:output method='xml' omit-xml-declaration='yes'/>"
                      "<xsl:template match='@*|node()'><xsl:copy>"
                      "<xsl:apply-templates select='@*|node()'/></xsl:copy></xsl:template>")
        << QStringLiteral("<r><i>1</i><i>ab&amp;c</i><i>大</i></r>\n");
    // Only r is named for stripping: its four white space texts go. The blank inside p stays
    // because p is not named, and " a " stays whole because it is not white space alone. Seven
    // texts become three.
    QTest::newRow("white space stripped from a copy, the rest kept")
        << QByteArray("<r>\n <i> a </i>\n <i>b</i>\n <p> </p>\n</r>")
        << stylesheet("<xsl:strip-space elements='r'/><xsl:template match='/'>"
                      "<xsl:value-of select='count(//text())'/>:"
                      "<xsl:for-each select='//text()'>[<xsl:value-of select='.'/>]</xsl:for-each>"
                      "</xsl:template>")
        << QStringLiteral("3:[ a ][b][ ]");
    // Traced by part: c, a, b sort to abc; the key "b" finds the third i, whose k is x; one i
    // equals "a"; 10 + 9 is 19; c becomes C, "10" from its second character is "0", and a lone
    // blank normalizes to nothing, which makes C0.
    QTest::newRow("sorted, keyed, compared and reworked")
        << QByteArray("<r><i k='x'>c</i><i k='y'>a</i><i k='x'>b</i><n>10</n><n>9</n></r>")
        << stylesheet("<xsl:key name='k' match='i' use='.'/><xsl:template match='/'>"
                      "<xsl:for-each select='//i'><xsl:sort select='.'/>"
                      "<xsl:value-of select='.'/></xsl:for-each>|"
                      "<xsl:value-of select='key(\"k\",\"b\")/@k'/>|"
                      "<xsl:value-of select='count(//i[.=\"a\"])'/>|"
                      "<xsl:value-of select='sum(//n)'/>|"
                      "<xsl:value-of select='concat(translate(//i[1],\"c\",\"C\"),"
                      "substring(//n[1],2),normalize-space(\" \"))'/>"
                      "</xsl:template>")
        << QStringLiteral("abc|x|1|19|C0");
}

void TestShortTexts::textsAsWritten()
{
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, xsl);
    QFETCH(QString, expected);
    const transform::RunResult r =
        transform::runRequest(transform::RunRequest::forTexts(xml, xsl, {}));
    // Checked before the output, so that a failed run shows its message instead of a mere
    // difference in text.
    QCOMPARE(transform::failureText(r), QString());
    QCOMPARE(r.output, expected);
}

void TestShortTexts::keptSourceReadAgain()
{
    // The same parsed source through runs that read, copy and strip its texts, one after the
    // other, as Ctrl+G does with a kept document.
    const transform::Source source =
        transform::parseSource("<r>\n <i>a&amp;b</i>\n <i>大阪</i>\n <i>abcdefghijklmnop</i>\n</r>");
    // Without a parsed source the runs below would compare nothing of use.
    QVERIFY(source.parsed);
    // Strips in every element, so the four white space texts between the elements vanish and the
    // three others remain.
    const QByteArray strip = stylesheet("<xsl:strip-space elements='*'/><xsl:template match='/'>"
                                        "<xsl:for-each select='//text()'>[<xsl:value-of select='.'/>]"
                                        "</xsl:for-each></xsl:template>");
    const QString all = QStringLiteral("[\n ][a&b][\n ][大阪][\n ][abcdefghijklmnop][\n]");
    const QString stripped = QStringLiteral("[a&b][大阪][abcdefghijklmnop]");
    // The second round matters most: the plain run then follows a stripping one, and would miss
    // its white space if stripping had altered the shared source.
    for (int round = 0; round < 2; ++round) {
        // The request's own XML text is left empty, as the document comes from source.
        QCOMPARE(transform::runRequest(source, transform::RunRequest::forTexts({}, kEachText, {}),
                                       nullptr)
                     .output,
                 all);
        QCOMPARE(transform::runRequest(source, transform::RunRequest::forTexts({}, strip, {}),
                                       nullptr)
                     .output,
                 stripped);
    }
}

void TestShortTexts::documentAndModuleTexts()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir d(dir.path());
    // The escapes are the three UTF-8 bytes of one character. The last text has 18 bytes, more
    // than fit into a node, beside two short ones.
    QVERIFY(writeFile(d.filePath("other.xml"),
                      "<o><v>x&amp;y</v><v>\xE5\xA4\xA7</v><v>one two three four</v></o>"));
    // The module's short texts: a literal text, xsl:text, an attribute value template.
    QVERIFY(writeFile(d.filePath("module.xsl"),
                      "<xsl:stylesheet version='1.0' "
                      "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                      "<xsl:template name='mark'>(<xsl:text>m</xsl:text>"
                      "<xsl:value-of select='concat(\"a\",\"&amp;\")'/>)</xsl:template>"
                      "</xsl:stylesheet>"));
    const QString xslPath = d.filePath("main.xsl");
    // Written out instead of using stylesheet(), because xsl:import must stand before xsl:output.
    const QByteArray xsl =
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:import href='module.xsl'/><xsl:output method='text' encoding='UTF-8'/>"
        "<xsl:template match='/'>"
        "<xsl:for-each select='document(\"other.xml\")//v'>[<xsl:value-of select='.'/>]"
        "</xsl:for-each><xsl:call-template name='mark'/></xsl:template></xsl:stylesheet>";
    QVERIFY(writeFile(xslPath, xsl));
    // The path gives the base against which module.xsl and other.xml are found. The source only
    // has to set off the root template.
    const transform::RunResult r =
        transform::runRequest(transform::RunRequest::forTexts("<r/>", xsl, xslPath));
    QCOMPARE(transform::failureText(r), QString());
    // The mark template gives "(", "m", "a" joined with an ampersand, and ")". Text output leaves
    // the ampersands unescaped.
    QCOMPARE(r.output, QStringLiteral("[x&y][大][one two three four](ma&)"));
}

// A core application is enough: nothing here opens a window.
QTEST_GUILESS_MAIN(TestShortTexts)
#include "test_short_texts.moc"
