// Telling a failed transformation from one that only spoke: a stylesheet's own messages may
// say anything, and a stylesheet the engine could not fully compile never runs. Documents as
// users have them; saving in a legacy code page never swaps a character for another.
#include "FileTestSupport.h"
#include "core/transform/ResultFile.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/XmlDocument.h"

#include <QtTest>

namespace {

// Both stylesheet builders below put this in the root element. Without the declaration the xsl
// prefix would be unbound and the engine could not take the text as a stylesheet.
const QString kXslNs = QStringLiteral("xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"");

// The deepest nesting the engine accepts; one level more is refused.
constexpr int kAcceptedDepth = 1025;

// Writes depth start tags, then inside, then depth end tags, so name "e", depth 2 and inside "x"
// give two e elements, one within the other, around the x. The name goes into the end tags too, so
// it must be a bare element name without attributes.
QString nested(const QString& name, int depth, const QString& inside = QString())
{
    return QStringLiteral("<%1>").arg(name).repeated(depth) + inside
        + QStringLiteral("</%1>").arg(name).repeated(depth);
}

// The three values go in through one arg call, which fills every place in a single pass. A percent
// sign with a digit inside templates is therefore left as it stands.
QString stylesheet(const QString& method, const QString& templates)
{
    return QStringLiteral("<xsl:stylesheet version=\"1.0\" %1><xsl:output method=\"%2\"/>%3"
                          "</xsl:stylesheet>")
        .arg(kXslNs, method, templates);
}

// Characters that code page 932 writes as the bytes of a look-alike (￠ ～ － ￡ ￢ ∥ ― \ ~),
// and their references.
const QString kLookAlikes = QStringLiteral("¢〜−£¬‖—¥‾");
// Decimal references in the same order as the characters above, one for each: 162 is U+00A2, 12316
// is U+301C, 8722 is U+2212, and so on to 8254 for U+203E. Changing one constant means changing
// the other at the same position.
const QByteArray kLookAlikeRefs =
    "&#162;&#12316;&#8722;&#163;&#172;&#8214;&#8212;&#165;&#8254;";
// Characters it holds (～ 日 and a backslash), then one it lacks.
const QString kHeld = QStringLiteral("～日\\😀");
// The order follows kHeld: two bytes each for ～ and 日, one for the backslash, then a reference.
// The last character takes two UTF-16 units in a QString but must come out as the single reference
// 128512, which is U+1F600, not as one for each half.
const QByteArray kHeldBytes = "\x81\x60\x93\xFA\\&#128512;";

// Runs templateBody as the only template, matched at the root of a one-element source. Text output
// keeps markup and an XML declaration out of the result, so callers can compare the whole output
// with a short string. The version is a parameter because it decides how the engine treats unknown
// xsl elements.
xml::TransformResult apply(const QString& version, const QString& templateBody)
{
    xml::Document source;
    xml::Document style;
    // If either text fails to parse, the caller gets a default-constructed result and no
    // transformation runs. The body must therefore be well-formed XML content.
    if (!source.loadXML(QStringLiteral("<r/>"), xml::ParseMode::Transform)
        || !style.loadXML(QStringLiteral("<xsl:stylesheet version=\"%1\" %2>"
                                         "<xsl:output method=\"text\"/>"
                                         "<xsl:template match=\"/\">%3</xsl:template>"
                                         "</xsl:stylesheet>")
                              .arg(version, kXslNs, templateBody),
                          xml::ParseMode::Transform))
        return {};
    return source.transformNode(style);
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once for each row; resultNeverSwaps has no table and runs
// once.
class TestSoundnessXml : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before the first test, so the engine is set up before any
    // document is parsed.
    void initTestCase() { xml::initEngine(); }
    void messageImitatingAnError_data();
    void messageImitatingAnError();
    void compileMessages_data();
    void compileMessages();
    void documentsUsersHave_data();
    void documentsUsersHave();
    void stepsWithinTheWorkerStack_data();
    void stepsWithinTheWorkerStack();
    void bigTextNodeOpensAndSaves_data();
    void bigTextNodeOpensAndSaves();
    void undecodableBytesAreRefused_data();
    void undecodableBytesAreRefused();
    void legacyCodePageNeverSwaps_data();
    void legacyCodePageNeverSwaps();
    void resultNeverSwaps();
};

// Each line of a text needs at least three words separated by spaces, because the test looks for
// what follows the second space. With fewer, it would look for an empty string, which is found in
// any description.
void TestSoundnessXml::messageImitatingAnError_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("runtime place") << "runtime error: element x";
    QTest::newRow("runtime place with file")
        << "runtime error: file file:///s.xsl line 3 element value-of";
    QTest::newRow("compilation place") << "compilation error: element bogus";
    QTest::newRow("plain error place") << "error: file s.xsl line 1";
    QTest::newRow("XPath") << "XPath error : Invalid expression";
    QTest::newRow("precompute") << "xsltStylePreCompute: unknown xsl:bogus";
    QTest::newRow("two lines") << "runtime error: element a\nruntime error: element b";
}

void TestSoundnessXml::messageImitatingAnError()
{
    QFETCH(QString, text);
    // Keeps the text plain character data inside the xsl:message element. A raw ampersand or angle
    // bracket in a new row would otherwise break the stylesheet before the message is reached.
    const QString escaped = text.toHtmlEscaped();
    // Without terminate the message is only reported and the template goes on, so the run must
    // succeed. The output must be "out" alone, since message text is no part of the result.
    const xml::TransformResult goesOn =
        apply(QStringLiteral("1.0"),
              QStringLiteral("<xsl:message>%1</xsl:message>out").arg(escaped));
    QVERIFY2(goesOn.ok, qPrintable(xml::failureText(goesOn)));
    QCOMPARE(goesOn.output, QStringLiteral("out"));

    // Terminating, it is the failure, and its text is the description.
    const xml::TransformResult stops = apply(
        QStringLiteral("1.0"),
        QStringLiteral("<xsl:message terminate=\"yes\">%1</xsl:message>out").arg(escaped));
    QVERIFY(!stops.ok);
    // Only the words from the third on are required: "runtime error: element x" must leave
    // "element x" in the description, and "XPath error : Invalid expression" must leave ": Invalid
    // expression". The two-line text is checked line by line, so the lines need not stand together
    // in the description.
    for (const QString& line : text.split(u'\n'))
        QVERIFY2(xml::failureText(stops).contains(line.section(u' ', 2)), qPrintable(xml::failureText(stops)));
}

void TestSoundnessXml::compileMessages_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");  // in the output, or in the description

    // In a 1.0 stylesheet an unknown element in the XSL namespace is an error, so there is no
    // output to compare and the description must name the element.
    QTest::newRow("unknown xsl element in 1.0")
        << "1.0" << "a<xsl:bogus/>b" << false << "bogus";
    // A fallback child does not rescue the stylesheet here: version 1.0 leaves forwards-compatible
    // processing off.
    QTest::newRow("unknown xsl element with fallback in 1.0")
        << "1.0" << "a<xsl:bogus><xsl:fallback>f</xsl:fallback></xsl:bogus>b" << false
        << "bogus";
    // Any version other than 1.0 turns on forwards-compatible processing, where the fallback's
    // content takes the place of the unknown element: a, then f, then b.
    QTest::newRow("forwards-compatible fallback")
        << "2.0" << "a<xsl:bogus><xsl:fallback>f</xsl:fallback></xsl:bogus>b" << true << "afb";
    // The counterpart that must pass: the expression 1+1 is evaluated to 2 and follows the literal
    // a.
    QTest::newRow("clean 1.0") << "1.0" << "a<xsl:value-of select=\"1+1\"/>" << true << "a2";
}

void TestSoundnessXml::compileMessages()
{
    QFETCH(QString, version);
    QFETCH(QString, body);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    const xml::TransformResult r = apply(version, body);
    // A mismatch ends the test here, so the branches below read the output only after a success
    // and the failure text only after a failure.
    QCOMPARE(r.ok, ok);
    if (ok)
        QCOMPARE(r.output, expected);
    else
        QVERIFY2(xml::failureText(r).contains(expected), qPrintable(xml::failureText(r)));
}

void TestSoundnessXml::documentsUsersHave_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    // Hides the function of the same name in this scope. This one takes just a depth, always uses
    // the element e and leaves the innermost element empty.
    const auto nested = [](int depth) {
        return QStringLiteral("<e>").repeated(depth) + QStringLiteral("</e>").repeated(depth);
    };
    QTest::newRow("300 levels") << nested(300) << true;
    QTest::newRow("1000 levels") << nested(1000) << true;
    // This row and the next pin the limit from both sides: 1025 levels pass and 1026 do not. If
    // the engine's limit changes, kAcceptedDepth has to change with it.
    QTest::newRow("the deepest accepted") << nested(kAcceptedDepth) << true;
    QTest::newRow("one level deeper") << nested(kAcceptedDepth + 1) << false;
    QTest::newRow("100000 levels") << nested(100000) << false;
    // 11 * 1024 * 1024 is 11,534,336 characters in a single text node.
    QTest::newRow("11 MB text node")
        << QStringLiteral("<a>%1</a>").arg(QString(11 * 1024 * 1024, u'Q')) << true;
    // Each line is 76 characters plus CR LF, so the text holds 78 * 150000 = 11,700,000
    // characters. XML parsing turns each CR LF into one LF, which still leaves 11,550,000 in the
    // node, more than in the row above.
    QTest::newRow("11 MB text node in lines ending in CR LF, as a pane holds it")
        << QStringLiteral("<a>%1</a>")
               .arg(QString(76, u'Q').append(QLatin1String("\r\n")).repeated(150000))
        << true;
    // Entity a holds 10 characters and each later one refers to the one before it ten times. So b
    // stands for 100, c for 1000, and i for 10 to the 9th power, all from a document of a few
    // hundred characters. Size limits on the input alone would not stop it.
    QTest::newRow("billion laughs")
        << QStringLiteral("<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\">"
                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                          "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                          "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                          "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
                          "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
                          "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]><a>&i;</a>")
        << false;
}

// As Ctrl+G parses the panes: every level and a large text arrive; the attacks stay out with
// a reason.
void TestSoundnessXml::documentsUsersHave()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    xml::Document doc;
    // Uses the same parse mode as apply, so the limits checked here are those that a
    // transformation's source and stylesheet meet.
    QCOMPARE(doc.loadXML(text, xml::ParseMode::Transform), accepted);
    if (!accepted)
        QVERIFY(!doc.parseError().reason.isEmpty());
}

// Each row drives a different part of the engine down the full depth. The needle and its count
// show that the step reached the bottom rather than stopping early with a shorter result.
void TestSoundnessXml::stepsWithinTheWorkerStack_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("xsl");
    QTest::addColumn<QString>("needle");  // in the result
    QTest::addColumn<int>("times");       // this many times

    const QString deep = nested(QStringLiteral("e"), kAcceptedDepth, QStringLiteral("x"));
    // Copies each node and then applies itself to the attributes and children, so the template
    // recursion grows by one for each level of the document.
    const QString identity = QStringLiteral(
        "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/>"
        "</xsl:copy></xsl:template>");
    // The expression lands inside a double-quoted attribute, so it must hold no double quote and
    // no raw angle bracket.
    const auto value = [](const QString& select) {
        return stylesheet(QStringLiteral("text"),
                          QStringLiteral("<xsl:template match=\"/\"><xsl:value-of select=\"%1\"/>"
                                         "</xsl:template>")
                              .arg(select));
    };
    // The needle matches start tags only, since an end tag has a slash after the bracket. One
    // match for each level gives 1025.
    QTest::newRow("identity") << deep << stylesheet(QStringLiteral("xml"), identity) << "<e>"
                              << kAcceptedDepth;
    QTest::newRow("identity written as HTML")
        << deep << stylesheet(QStringLiteral("html"), identity) << "<e>" << kAcceptedDepth;
    // With no templates at all, the built-in rules walk down through the elements and copy the
    // text, so the single x comes out once.
    QTest::newRow("built-in rules") << deep << stylesheet(QStringLiteral("text"), QString())
                                    << "x" << 1;
    QTest::newRow("copy-of")
        << deep
        << stylesheet(QStringLiteral("xml"),
                      QStringLiteral("<xsl:template match=\"/\"><xsl:copy-of select=\".\"/>"
                                     "</xsl:template>"))
        << "<e>" << kAcceptedDepth;
    // Selects the one element without element children, the deepest, and numbers it from there.
    // The place for the level is filled by the two rows below.
    const QString number = QStringLiteral(
        "<xsl:template match=\"/\"><xsl:for-each select=\"//*[not(*)]\">"
        "<xsl:number level=\"%1\" count=\"*\"/></xsl:for-each></xsl:template>");
    // Level any counts the matching elements up to and including the current one, so the deepest
    // gives the number 1025.
    QTest::newRow("number, level any")
        << deep << stylesheet(QStringLiteral("text"), number.arg(QStringLiteral("any")))
        << QString::number(kAcceptedDepth) << 1;
    // The engine formats at most 1024 levels of a number.
    QTest::newRow("number, level multiple")
        << nested(QStringLiteral("e"), 1000, QStringLiteral("x"))
        << stylesheet(QStringLiteral("text"), number.arg(QStringLiteral("multiple"))) << "1."
        << 999;
    QTest::newRow("count of //*") << deep << value(QStringLiteral("count(//*)"))
                                  << QString::number(kAcceptedDepth) << 1;
    // The ancestor axis leaves out the element itself, and the star matches elements but not the
    // document node, so 1025 levels give 1024.
    QTest::newRow("ancestors of the deepest")
        << deep << value(QStringLiteral("count(//*[not(*)]/ancestor::*)"))
        << QString::number(kAcceptedDepth - 1) << 1;
    QTest::newRow("string value") << deep << value(QStringLiteral("string(/)")) << "x" << 1;
    // Every element is named e, so all 1025 fall under one key value and a single lookup must
    // return them all.
    QTest::newRow("key")
        << deep
        << stylesheet(QStringLiteral("text"),
                      QStringLiteral("<xsl:key name=\"k\" match=\"*\" use=\"name()\"/>"
                                     "<xsl:template match=\"/\"><xsl:value-of "
                                     "select=\"count(key('k', 'e'))\"/></xsl:template>"))
        << QString::number(kAcceptedDepth) << 1;
    // Each call writes one d and calls itself with the child of the current element, until the
    // selection is empty and the test ends the recursion. The innermost d has no content and may
    // be written as an empty-element tag, so the needle leaves out the closing bracket.
    QTest::newRow("recursive named template building as deep a result")
        << deep
        << stylesheet(
               QStringLiteral("xml"),
               QStringLiteral(
                   "<xsl:template match=\"/\"><xsl:call-template name=\"down\">"
                   "<xsl:with-param name=\"e\" select=\"*\"/></xsl:call-template></xsl:template>"
                   "<xsl:template name=\"down\"><xsl:param name=\"e\"/><xsl:if test=\"$e\"><d>"
                   "<xsl:call-template name=\"down\"><xsl:with-param name=\"e\" select=\"$e/*\"/>"
                   "</xsl:call-template></d></xsl:if></xsl:template>"))
        << "<d" << kAcceptedDepth;
    // The stylesheet itself as deep: its root and the template take two levels.
    QTest::newRow("stylesheet of nested literal elements")
        << "<r/>"
        << stylesheet(QStringLiteral("xml"),
                      QStringLiteral("<xsl:template match=\"/\">%1</xsl:template>")
                          .arg(nested(QStringLiteral("d"), kAcceptedDepth - 2,
                                      QStringLiteral("y"))))
        << "<d>" << kAcceptedDepth - 2;
}

// On the worker thread, as Ctrl+G runs them: no step of the engine outgrows its stack at the
// deepest document the parser accepts.
void TestSoundnessXml::stepsWithinTheWorkerStack()
{
    QFETCH(QString, xml);
    QFETCH(QString, xsl);
    QFETCH(QString, needle);
    QFETCH(int, times);
    // Goes through the job rather than calling transformNode directly, because the stack that
    // matters is that of the thread the job works on. Running out of stack would end the whole
    // test program instead of failing one comparison.
    transform::TransformJob job(transform::RunRequest::forTexts(xml.toUtf8(), xsl.toUtf8()));
    const transform::RunResult outcome = job.result();
    // Checked before the text, so that a failed run is reported as such and not as a wrong count.
    QCOMPARE(outcome.kind, transform::RunResult::Kind::Output);
    QCOMPARE(outcome.outputText().count(needle), times);

}

void TestSoundnessXml::bigTextNodeOpensAndSaves_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("saved");  // after opening and saving unchanged

    // 11 shifted left by 20 is 11,534,336 bytes, all ASCII, so the same block is valid in each of
    // the encodings below except UTF-16, which is converted from the finished text.
    const QByteArray big(11 << 20, 'Q');
    // The caller passes the two closing characters already encoded as the declaration says. A
    // mismatch between the two arguments would make a file that contradicts itself.
    const auto file = [&](const char* encoding, const QByteArray& nihon) {
        return "<?xml version=\"1.0\" encoding=\"" + QByteArray(encoding) + "\"?>\n<a>" + big
            + nihon + "</a>\n";
    };
    const QByteArray utf8 = QStringLiteral("日本").toUtf8();
    const QByteArray plain = "<a>" + big + utf8 + "</a>\n";
    QTest::newRow("UTF-8 without declaration") << plain << plain;
    QTest::newRow("UTF-8 declared") << file("UTF-8", utf8) << file("UTF-8", utf8);
    // The one row whose saved bytes differ from the opened ones: the mark is dropped, and the rest
    // stays the same.
    QTest::newRow("UTF-8 with a byte order mark") << "\xEF\xBB\xBF" + plain << plain;
    QTest::newRow("Shift_JIS") << file("Shift_JIS", "\x93\xFA\x96\x7B")
                               << file("Shift_JIS", "\x93\xFA\x96\x7B");
    QTest::newRow("EUC-JP") << file("EUC-JP", "\xC6\xFC\xCB\xDC")
                            << file("EUC-JP", "\xC6\xFC\xCB\xDC");
    QByteArray utf16("\xFF\xFE");
    // Writes each UTF-16 unit with its low byte first, as the FF FE mark announces: 日, U+65E5,
    // becomes E5 65. The text is built as UTF-8 first so that the declaration inside it is
    // converted as well.
    for (QChar c : QString::fromUtf8(file("UTF-16", utf8)))
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    QTest::newRow("UTF-16 with a byte order mark") << utf16 << utf16;
}

// A base64 attachment opens in every encoding, and the open and save round trip keeps the
// declaration and the encoding.
void TestSoundnessXml::bigTextNodeOpensAndSaves()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, saved);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.xml"));
    const QString out = dir.filePath(QStringLiteral("out.xml"));
    QVERIFY(testsupport::writeBytes(in, file));
    xml::Document opened;
    QVERIFY2(opened.load(in), qPrintable(opened.parseError().reason));
    const QString text = opened.documentElement().text();
    // The two characters after the block count as one each, whatever number of bytes they took in
    // the file.
    QCOMPARE(text.size(), (11 << 20) + 2);
    QVERIFY(text.endsWith(QStringLiteral("Q日本")));

    // Saving parses the pane's text again.
    xml::Document pane;
    // The text is all that passes from the opened document to this one. It is handed over as UTF-8
    // although its declaration may name another encoding, and that declaration is what lets the
    // save return to the original one.
    QVERIFY2(pane.loadXMLUtf8(opened.xml().toUtf8()), qPrintable(pane.parseError().reason));
    const xml::SaveResult r = pane.save(out);
    QVERIFY2(r.ok, qPrintable(r.description));
    // Compares every byte, including the declaration, any mark and the final line break. A
    // mismatch reports the condition and does not print two arrays of 11 MB.
    QVERIFY(testsupport::readBytes(out) == saved);
}

void TestSoundnessXml::undecodableBytesAreRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("bytes");  // named in the reason
    QTest::addColumn<int>("line");

    QTest::newRow("Shift_JIS lead byte without its trail")
        << QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a>\n\x93\xFA\x82</a>")
        << "0x82 0x3C" << 3;
    // The literal macro takes the length from the array, so the zero bytes inside are kept; a
    // plain conversion from a C string would stop at the first one. After the line break comes the
    // unit D800, followed by an x instead of a low surrogate. The reason lists its bytes in file
    // order, low byte first.
    QTest::newRow("UTF-16 lone surrogate")
        << QByteArrayLiteral("\xFF\xFE<\0a\0>\0\n\0\x00\xD8x\0<\0/\0a\0>\0") << "0x00 0xD8" << 2;
}

// Converted before the engine reads them, bytes that are not the encoding they claim fail the
// open with the place where they are.
void TestSoundnessXml::undecodableBytesAreRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, bytes);
    QFETCH(int, line);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.xml"));
    QVERIFY(testsupport::writeBytes(path, file));
    xml::Document doc;
    QVERIFY(!doc.load(path));
    // The phrase, the bytes and the line are checked apart, so the wording around them may change
    // without breaking the test.
    QVERIFY2(doc.parseError().reason.contains(QLatin1String("conversion failed")),
             qPrintable(doc.parseError().reason));
    QVERIFY2(doc.parseError().reason.contains(bytes), qPrintable(doc.parseError().reason));
    QCOMPARE(doc.parseError().line, line);
}

// An empty bytes value is what selects the failure branch in the test, so a row for a successful
// save must always give its bytes, and one for a failure must give a reason, since an empty reason
// would match any description.
void TestSoundnessXml::legacyCodePageNeverSwaps_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("body");      // the root element; %1 stands for the characters
    QTest::addColumn<QString>("text");      // the characters
    QTest::addColumn<QByteArray>("bytes");  // in the file; empty when the save must fail
    QTest::addColumn<QString>("reason");    // part of the failure's description

    // The characters and the bytes are joined in the same order, so the two rows below check
    // references and directly encoded characters side by side.
    const QString all = kLookAlikes + kHeld;
    const QByteArray allBytes = kLookAlikeRefs + kHeldBytes;
    QTest::newRow("text") << "Shift_JIS" << "<a>%1</a>" << all << "<a>" + allBytes + "</a>"
                          << QString();
    QTest::newRow("attribute") << "Shift_JIS" << "<a v=\"%1\"/>" << all
                               << "<a v=\"" + allBytes + "\"/>" << QString();
    // A reference inside a CDATA section would be read as literal text. The section therefore
    // closes after the x, the two references stand between sections, and a new section opens for 日
    // and the y.
    QTest::newRow("CDATA section, cut around the references")
        << "Shift_JIS" << "<a><![CDATA[x%1y]]></a>" << QStringLiteral("〜−日")
        << QByteArray("<a><![CDATA[x]]>&#12316;&#8722;<![CDATA[\x93\xFAy]]></a>") << QString();
    // The rule must follow the code page and not one spelling of its name.
    QTest::newRow("other spelling") << "sjis" << "<a>%1</a>" << QStringLiteral("−")
                                    << QByteArray("<a>&#8722;</a>") << QString();
    // Comments have no character references, so there is no way to write 〜 here and the save has
    // to fail. The reason names the character at fault, not the x before it, which the code page
    // can hold.
    QTest::newRow("comment") << "Shift_JIS" << "<a><!--%1--></a>" << QStringLiteral("x〜")
                             << QByteArray() << "\"〜\" (U+301C) in a comment";
    QTest::newRow("comment, a character the code page lacks")
        << "Shift_JIS" << "<a><!--%1--></a>" << QStringLiteral("😀") << QByteArray()
        << "(U+1F600) in a comment";
    QTest::newRow("processing instruction") << "Shift_JIS" << "<a><?pi %1?></a>"
                                            << QStringLiteral("−") << QByteArray()
                                            << "(U+2212) in a processing instruction";
    // Names cannot hold references either, so a character that would be fine in text makes the
    // save fail here.
    QTest::newRow("element name") << "Shift_JIS" << "<a%1/>" << QStringLiteral("〜")
                                  << QByteArray() << "(U+301C) in an element name";
    // The same rule outside the Japanese code pages: é exists in Latin-1 and is written as the
    // byte E9, while 日, U+65E5, becomes the reference 26085.
    QTest::newRow("Latin-1 text") << "ISO-8859-1" << "<a>%1</a>" << QStringLiteral("é日")
                                  << QByteArray("<a>\xE9&#26085;</a>") << QString();
    QTest::newRow("Latin-1 comment") << "ISO-8859-1" << "<a><!--%1--></a>" << QStringLiteral("日")
                                     << QByteArray() << "(U+65E5) in a comment";
}

// Every character reads back as itself from the saved file, or the save fails and says why.
void TestSoundnessXml::legacyCodePageNeverSwaps()
{
    QFETCH(QString, encoding);
    QFETCH(QString, body);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"" + encoding.toLatin1() + "\"?>\n";
    xml::Document doc;
    // The characters reach the document as Unicode text, although the declaration names a legacy
    // encoding. That encoding matters only when the document is saved.
    QVERIFY2(doc.loadXML(QString::fromLatin1(declaration) + body.arg(text)),
             qPrintable(doc.parseError().reason));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("saved.xml"));
    // The target exists beforehand so that a failed save can be shown to leave the old content in
    // place, byte for byte.
    const QByteArray former = "former";
    QVERIFY(testsupport::writeBytes(file, former));
    const xml::SaveResult saved = doc.save(file);
    if (bytes.isEmpty()) {
        QVERIFY(!saved.ok);
        QVERIFY2(saved.description.contains(reason), qPrintable(saved.description));
        // The description must also give the encoding as the document spells it, so that the user
        // can see which declaration to change.
        QVERIFY2(saved.description.contains(encoding), qPrintable(saved.description));
        QCOMPARE(testsupport::readBytes(file), former);
        return;
    }
    QVERIFY2(saved.ok, qPrintable(saved.description));
    // Only the root element is given in the table; the declaration before it and one line break
    // after it complete the file.
    QCOMPARE(testsupport::readBytes(file), declaration + bytes + '\n');
    xml::Document back;
    // Loading decodes both forms, the raw bytes through the declared encoding and the references
    // by number, so a swapped character would show up in the comparison below.
    QVERIFY2(back.load(file), qPrintable(back.parseError().reason));
    // A cut CDATA section reads back as several nodes holding the same text.
    if (body.contains(QLatin1String("CDATA")))
        QCOMPARE(back.documentElement().text(), QStringLiteral("x%1y").arg(text));
    else
        QCOMPARE(back.xml(), doc.xml());
}

// The result file takes the same references; read as the markup it normally is, it gives back
// every character.
void TestSoundnessXml::resultNeverSwaps()
{
    // Built from the same constants as the rows above, so saving a document and encoding a result
    // must agree on every character, although one names the encoding Shift_JIS and the other
    // CP932.
    const QString text = kLookAlikes + kHeld;
    const QByteArray bytes = transform::encodeResultText(text, "CP932");
    QCOMPARE(bytes, kLookAlikeRefs + kHeldBytes);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("result.xml"));
    // The encoded text has no root element or declaration of its own. The wrapper supplies both,
    // so that the parser knows the encoding and resolves the references.
    QVERIFY(testsupport::writeBytes(
        file, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>" + bytes + "</r>"));
    xml::Document back;
    QVERIFY2(back.load(file), qPrintable(back.parseError().reason));
    QCOMPARE(back.documentElement().text(), text);
}

// Starts the tests with a core application and no GUI. The moc output is included after it because
// the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestSoundnessXml)
#include "test_soundness_xml.moc"
