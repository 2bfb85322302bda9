// Telling a failed transformation from one that only spoke: a stylesheet's own messages may
// say anything, and a stylesheet the engine could not fully compile never runs.
#include "core/xml/XmlDocument.h"

#include <QtTest>

namespace {

const QString kXslNs = QStringLiteral("xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"");

xml::TransformResult apply(const QString& version, const QString& templateBody)
{
    xml::Document source;
    xml::Document style;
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

class TestSoundnessXml : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { xml::initEngine(); }
    void messageImitatingAnError_data();
    void messageImitatingAnError();
    void compileMessages_data();
    void compileMessages();
    void documentsUsersHave_data();
    void documentsUsersHave();
};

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
    const QString escaped = text.toHtmlEscaped();
    const xml::TransformResult goesOn =
        apply(QStringLiteral("1.0"),
              QStringLiteral("<xsl:message>%1</xsl:message>out").arg(escaped));
    QVERIFY2(goesOn.ok, qPrintable(goesOn.description));
    QCOMPARE(goesOn.output, QStringLiteral("out"));

    // Terminating, it is the failure, and its text is the description.
    const xml::TransformResult stops = apply(
        QStringLiteral("1.0"),
        QStringLiteral("<xsl:message terminate=\"yes\">%1</xsl:message>out").arg(escaped));
    QVERIFY(!stops.ok);
    for (const QString& line : text.split(u'\n'))
        QVERIFY2(stops.description.contains(line.section(u' ', 2)), qPrintable(stops.description));
}

void TestSoundnessXml::compileMessages_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");  // in the output, or in the description

    QTest::newRow("unknown xsl element in 1.0")
        << "1.0" << "a<xsl:bogus/>b" << false << "bogus";
    QTest::newRow("unknown xsl element with fallback in 1.0")
        << "1.0" << "a<xsl:bogus><xsl:fallback>f</xsl:fallback></xsl:bogus>b" << false
        << "bogus";
    QTest::newRow("forwards-compatible fallback")
        << "2.0" << "a<xsl:bogus><xsl:fallback>f</xsl:fallback></xsl:bogus>b" << true << "afb";
    QTest::newRow("clean 1.0") << "1.0" << "a<xsl:value-of select=\"1+1\"/>" << true << "a2";
}

void TestSoundnessXml::compileMessages()
{
    QFETCH(QString, version);
    QFETCH(QString, body);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    const xml::TransformResult r = apply(version, body);
    QCOMPARE(r.ok, ok);
    if (ok)
        QCOMPARE(r.output, expected);
    else
        QVERIFY2(r.description.contains(expected), qPrintable(r.description));
}

void TestSoundnessXml::documentsUsersHave_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    const auto nested = [](int depth) {
        return QStringLiteral("<e>").repeated(depth) + QStringLiteral("</e>").repeated(depth);
    };
    QTest::newRow("300 levels") << nested(300) << true;
    QTest::newRow("1000 levels") << nested(1000) << true;
    QTest::newRow("100000 levels") << nested(100000) << false;
    QTest::newRow("11 MB text node")
        << QStringLiteral("<a>%1</a>").arg(QString(11 * 1024 * 1024, u'Q')) << true;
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
    QCOMPARE(doc.loadXML(text, xml::ParseMode::Transform), accepted);
    if (!accepted)
        QVERIFY(!doc.parseError().reason.isEmpty());
}

QTEST_GUILESS_MAIN(TestSoundnessXml)
#include "test_soundness_xml.moc"
