// An exception in a function that the engine calls back ends at that function's edge: the
// call it happened in fails with a message, and the engine goes on working.
#include "FileTestSupport.h"
#include "core/xml/CallbackFaults.h"
#include "core/xml/XmlDocument.h"

#include <QtTest>

#include <QTemporaryDir>

using xml::testing::Callback;

namespace {

// The body is put in as it stands, so its caller must escape what XML needs escaped. The msxsl
// prefix is declared for each body, though only the node-set row uses it.
QString stylesheet(const QString& body)
{
    return QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                          "xmlns:msxsl=\"urn:schemas-microsoft-com:xslt\">%1</xsl:stylesheet>")
        .arg(body);
}

// Holds the outcome of a parse alone or of a parse and a transformation, so that one check serves
// both kinds of row.
struct Run {
    bool ok = false;
    QString text;  // the output, or why the call failed
};

// Parses source (and applies xsl to it, when given) the way a transformation does.
Run parseAndTransform(const QString& source, const QString& xsl, const QString& folder)
{
    xml::Document doc;
    // A source that does not parse ends the call here, and the stylesheet is then never looked at.
    if (!doc.loadXML(source, xml::ParseMode::Transform))
        return {false, doc.parseError().reason};
    // A parse alone that succeeds has no output to show, so text stays empty.
    if (xsl.isEmpty())
        return {true, QString()};
    xml::Document style;
    if (!style.loadXML(xsl, xml::ParseMode::Transform))
        return {false, style.parseError().reason};
    // No style.xsl is written. The URL only gives relative references a base: document('data.xml')
    // and href="other.xsl" are then found in folder. It has to be set before the transformation
    // resolves them.
    style.setUrl(folder + QStringLiteral("/style.xsl"));
    const xml::TransformResult r = doc.transformNode(style);
    return {r.ok, r.ok ? r.output : xml::failureText(r)};
}

// Arms the fault for one scope. The destructor disarms it even when a failed QVERIFY returns early
// from the test, so the next row starts without it. A copy would disarm the fault at its own end
// while the first object still stood, hence no copying.
class ThrowingCallback {
public:
    explicit ThrowingCallback(Callback which) { xml::testing::throwInCallback(which); }
    ~ThrowingCallback() { xml::testing::throwInCallback(Callback::None); }
    ThrowingCallback(const ThrowingCallback&) = delete;
    ThrowingCallback& operator=(const ThrowingCallback&) = delete;
};

}  // namespace

class TestCallbacks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        xml::initEngine();
        QVERIFY(m_dir.isValid());
        QVERIFY(testsupport::writeBytes(m_dir.filePath(QStringLiteral("data.xml")), "<d>data</d>"));
        // The entity names part.xml, which is not written here, so loading this document fails at
        // the entity even without an injected fault.
        QVERIFY(
            testsupport::writeBytes(m_dir.filePath(QStringLiteral("entity.xml")),
                                    "<!DOCTYPE d [<!ENTITY e SYSTEM \"part.xml\">]><d>&e;</d>"));
        QVERIFY(testsupport::writeBytes(
            m_dir.filePath(QStringLiteral("other.xsl")),
            stylesheet(QStringLiteral("<xsl:template match=\"/\">imported</xsl:template>"))
                .toUtf8()));
    }

    void exceptionFailsTheCall_data();
    void exceptionFailsTheCall();

private:
    QTemporaryDir m_dir;
};

void TestCallbacks::exceptionFailsTheCall_data()
{
    QTest::addColumn<Callback>("callback");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("xsl");  // empty: the parse alone
    // The callback's name as the engine's message gives it, put into the expected text by
    // exceptionFailsTheCall.
    QTest::addColumn<QString>("where");
    // The same call without the fault: whether it succeeds, and part of what it gives.
    QTest::addColumn<bool>("okWithout");
    QTest::addColumn<QString>("without");

    const QString doc = QStringLiteral("<r><i>1</i><i>2</i></r>");
    // The expression lands in a double-quoted attribute, so the rows write their XPath strings
    // with single quotes.
    auto valueOf = [](const char* expression) {
        return stylesheet(QStringLiteral("<xsl:template match=\"/\"><xsl:value-of select=\"%1\"/>"
                                         "</xsl:template>")
                              .arg(QLatin1String(expression)));
    };
    QTest::newRow("entity loader, parsing")
        << Callback::EntityLoader
        << QStringLiteral("<!DOCTYPE r [<!ENTITY e SYSTEM \"part.xml\">]><r>&e;</r>") << QString()
        << "the external entity loader" << false << "failed to load external entity";
    // Two callbacks are nested here: document() enters the document loader, which parses
    // entity.xml, and that parse asks the entity loader for part.xml. The fault must be reported
    // under the inner one's name.
    QTest::newRow("entity loader, inside the document loader")
        << Callback::EntityLoader << doc << valueOf("document('entity.xml')")
        << "the external entity loader" << false << "failed to load external entity";
    // The source is malformed on purpose: without an error to report, the handler would not be
    // called and the fault would not fire.
    QTest::newRow("error handler, parsing")
        << Callback::ErrorHandler << QStringLiteral("<r><i></r>") << QString()
        << "the error handler" << false << "mismatch";
    QTest::newRow("document loader, document()")
        << Callback::DocumentLoader << doc << valueOf("document('data.xml')")
        << "the document loader" << true << "data";
    QTest::newRow("document loader, xsl:import")
        << Callback::DocumentLoader << doc
        << stylesheet(QStringLiteral("<xsl:import href=\"other.xsl\"/>")) << "the document loader"
        << true << "imported";
    // The variable holds a tree fragment with two x elements. Only as a node-set can it be stepped
    // into with /x, which gives the count 2.
    QTest::newRow("msxsl:node-set")
        << Callback::NodeSet << doc
        << stylesheet(QStringLiteral(
               "<xsl:template match=\"/\"><xsl:variable name=\"v\"><x/><x/></xsl:variable>"
               "<xsl:value-of select=\"count(msxsl:node-set($v)/x)\"/></xsl:template>"))
        << "msxsl:node-set" << true << "2";
    // The message does not terminate the run, so without the fault the template goes on and puts
    // out "done".
    QTest::newRow("message handler, xsl:message")
        << Callback::XsltText << doc
        << stylesheet(QStringLiteral(
               "<xsl:template match=\"/\"><xsl:message>note</xsl:message>done</xsl:template>"))
        << "the message handler" << true << "done";
}

void TestCallbacks::exceptionFailsTheCall()
{
    QFETCH(Callback, callback);
    QFETCH(QString, source);
    QFETCH(QString, xsl);
    QFETCH(QString, where);
    QFETCH(bool, okWithout);
    QFETCH(QString, without);

    const QString fault = QStringLiteral("internal error in %1: injected fault").arg(where);
    {
        const ThrowingCallback throwing(callback);
        const Run run = parseAndTransform(source, xsl, m_dir.path());
        QVERIFY(!run.ok);
        // In the rows that fail without the fault too, a failed call proves little. The text shows
        // that the injected exception was the cause, for example "internal error in the document
        // loader: injected fault".
        QVERIFY2(run.text.contains(fault), qPrintable(run.text));
    }
    // Nothing of the fault stays behind.
    const Run run = parseAndTransform(source, xsl, m_dir.path());
    // The same input again, now disarmed: a row either succeeds or fails for its ordinary reason,
    // such as the missing entity file.
    QCOMPARE(run.ok, okWithout);
    QVERIFY2(run.text.contains(without), qPrintable(run.text));
}

QTEST_GUILESS_MAIN(TestCallbacks)
#include "test_callbacks.moc"
