// One run, one list of messages: the panel, the failure box, the caret and the command line
// each word the same RunResult rows for themselves.
#include "core/transform/ApplyStylesheet.h"
#include "core/transform/BatchApply.h"
#include "core/transform/RunResult.h"
#include "core/xml/XmlDocument.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Small stylesheets are run on small documents, and the result is compared as each reader words
// it: failureText() for the box, panelRows() for the panel, firstPaneError() for the caret and the
// messages of runBatch() for the command line. Rows are flattened to strings first, so that a
// whole list is compared at once, order and count included. One test also looks below
// applyStylesheet() at the list transformNode() returns, and the last fills in RunResult by hand
// instead of running anything. The expected line numbers depend on how sheet() wraps a body.
const QByteArray kDocument = "<a><b>1</b></a>";

QByteArray sheet(const QByteArray& body)
{
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
           "<xsl:template match=\"/\">\n"
        + body + "\n</xsl:template>\n</xsl:stylesheet>\n";
}

// One row as the panel lists it.
QString rowText(const MessageRow& r)
{
    // Both tables are indexed by the integer value of the enum, so their entries must stand in the
    // enum's order.
    static const char* const kinds[] = {"E", "W", "M"};
    static const char* const targets[] = {"xml", "xsl", "file", "output"};
    // The message text goes in last, so a percent sign followed by a digit inside it is not taken
    // for a place marker. A place without a column shows as 3:0.
    return QStringLiteral("%1 %2 %3:%4 %5")
        .arg(QLatin1String(kinds[int(r.kind)]), QLatin1String(targets[int(r.target)]))
        .arg(r.line)
        .arg(r.column)
        .arg(r.text);
}

QStringList rowTexts(const MessageList& rows)
{
    QStringList out;
    for (const MessageRow& r : rows)
        out << rowText(r);
    return out;
}

}  // namespace

class TestPipeline : public QObject {
    Q_OBJECT

private slots:
    void everyReaderWordsTheOneList_data();
    void everyReaderWordsTheOneList();
    void engineListKeepsTheLinesOfAReport();
    void commandLineReadsTheSameRows_data();
    void commandLineReadsTheSameRows();
    void stoppedAndOutOfMemorySayOnlyThat();
};

void TestPipeline::everyReaderWordsTheOneList_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("xsl");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("box");         // failureText
    QTest::addColumn<QStringList>("panel");   // panelRows
    QTest::addColumn<QString>("caret");       // firstPaneError after a failed parse, or empty

    // Each line of the engine with its place: the box names the line, the panel has a column
    // for it.
    QTest::newRow("runtime error")
        << kDocument << sheet("<xsl:value-of select=\"$nope\"/>") << int(transform::RunResult::Kind::Failure)
        << QStringLiteral("line 3, element value-of: Variable 'nope' has not been declared.\r\n"
                          "line 3, element value-of: Undefined variable\r\n"
                          "line 3, element value-of: XPath evaluation returned no result.")
        << QStringList {QStringLiteral("E xsl 3:0 element value-of: Variable 'nope' has not been declared."),
                        QStringLiteral("E xsl 3:0 element value-of: Undefined variable"),
                        QStringLiteral("E xsl 3:0 element value-of: XPath evaluation returned no result.")}
        << QString();
    // The box gives an xsl:message line by line without a place; the panel keeps its place
    // and adds the error that ended the run.
    QTest::newRow("terminating message")
        << kDocument << sheet("<xsl:message>one\ntwo</xsl:message>\n"
                              "<xsl:message terminate=\"yes\">stop</xsl:message>")
        << int(transform::RunResult::Kind::Failure) << QStringLiteral("one\r\ntwo\r\nstop")
        << QStringList {QStringLiteral("M xsl 3:0 one\ntwo"), QStringLiteral("M xsl 5:0 stop"),
                        QStringLiteral("E xsl 5:0 xsl:message terminate=\"yes\"")}
        << QString();
    // A run that gives an output leaves the box empty even though the stylesheet said something;
    // the panel lists the message all the same.
    QTest::newRow("output with a message")
        << kDocument << sheet("<xsl:message>note</xsl:message><r/>")
        << int(transform::RunResult::Kind::Output) << QString()
        << QStringList {QStringLiteral("M xsl 3:0 note")} << QString();
    // Both texts that fail to parse are named, the XML text first, and the caret goes to it.
    QTest::newRow("neither text parses")
        << QByteArray("<a>\n<b></c></a>") << QByteArray("<s>\n\n  <x>")
        << int(transform::RunResult::Kind::Failure)
        << QStringLiteral("XMLが読み込めません。\r\nOpening and ending tag mismatch: b line 2 and c 2行 "
                          "8文字目\r\nXSLが読み込めません。\r\nPremature end of data in tag x line 3 "
                          "3行 6文字目")
        << QStringList {QStringLiteral("E xml 2:8 Opening and ending tag mismatch: b line 2 and c"),
                        QStringLiteral("E xsl 3:6 Premature end of data in tag x line 3")}
        << QStringLiteral("E xml 2:8 Opening and ending tag mismatch: b line 2 and c");
    // A warning of the XML text's parse comes with an output, on the XML pane.
    QTest::newRow("parse warning beside an output")
        << QByteArray("<?xml version=\"1.7\"?><a/>") << sheet("<r/>")
        << int(transform::RunResult::Kind::Output) << QString()
        << QStringList {QStringLiteral("W xml 1:20 Unsupported version '1.7'")} << QString();
}

void TestPipeline::everyReaderWordsTheOneList()
{
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, xsl);
    QFETCH(int, kind);
    QFETCH(QString, box);
    QFETCH(QStringList, panel);
    QFETCH(QString, caret);
    const transform::RunResult r = transform::applyStylesheet(xml, xsl);
    QCOMPARE(int(r.kind), kind);
    QCOMPARE(transform::failureText(r), box);
    QCOMPARE(rowTexts(transform::panelRows(r)), panel);
    // The caret is asked for only after a failed parse. The runtime error row has errors in the
    // panel and the parse warning row has a row on the XML pane, yet both expect an empty caret,
    // which is what the null pointer turns into below.
    const MessageRow* error = r.parseFailed ? transform::firstPaneError(r.messages) : nullptr;
    QCOMPARE(error ? rowText(*error) : QString(), caret);
}

void TestPipeline::engineListKeepsTheLinesOfAReport()
{
    // libxslt breaks its report of an endless recursion into lines: the facade's list gives
    // the place once and marks the further lines; the panel joins them to one row, the box and
    // the command line keep one line each.
    const QByteArray xsl =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
        "<xsl:template match=\"/\"><xsl:call-template name=\"r\"/></xsl:template>\n"
        "<xsl:template name=\"r\"><xsl:call-template name=\"r\"/></xsl:template>\n"
        "</xsl:stylesheet>";
    xml::Document doc, style;
    QVERIFY(doc.loadXMLUtf8(kDocument, xml::ParseMode::Transform));
    QVERIFY(style.loadXMLUtf8(xsl, xml::ParseMode::Transform));
    const xml::TransformResult r = doc.transformNode(style);
    QVERIFY(!r.ok);
    // More than two entries are needed for what follows: the loop then has at least two
    // continuations to look at, and box[1] exists once the sizes are found equal.
    QVERIFY(r.messages.size() > 2);
    QCOMPARE(r.messages[0].line, qsizetype(3));
    QCOMPARE(r.messages[0].instruction, QStringLiteral("call-template"));
    QVERIFY(!r.messages[0].continuation);
    for (qsizetype i = 1; i < r.messages.size(); ++i) {
        QVERIFY(r.messages[i].continuation);
        QCOMPARE(r.messages[i].line, qsizetype(0));
    }
    for (const xml::EngineMessage& m : r.messages)
        QCOMPARE(m.stage, xml::EngineMessage::Stage::Transform);

    // This is a second run of the same texts, through the layer that the readers use. The size
    // check on the box below relies on both runs reporting the same number of lines.
    const transform::RunResult run = transform::applyStylesheet(kDocument, xsl);
    const MessageList rows = transform::panelRows(run);
    QCOMPARE(rows.size(), 1);
    // One space joins the two lines in the row, where the box has a line break. Only the start is
    // compared, up to the name of the setting; the rest is left open.
    QVERIFY2(rows[0].text.startsWith(QStringLiteral(
                 "element call-template: A potential infinite template recursion was detected. "
                 "You can adjust xsltMaxDepth")),
             qPrintable(rows[0].text));
    // Only the first line of the box names the line and the element. The second begins directly
    // with the engine's words, which shows that a continuation gets no place of its own.
    const QStringList box = transform::failureText(run).split(QLatin1String("\r\n"));
    QCOMPARE(box.size(), r.messages.size());
    QCOMPARE(box[0], QStringLiteral("line 3, element call-template: A potential infinite template "
                                    "recursion was detected."));
    QVERIFY2(box[1].startsWith(QStringLiteral("You can adjust xsltMaxDepth")), qPrintable(box[1]));
}

void TestPipeline::commandLineReadsTheSameRows_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("xsl");
    QTest::addColumn<QStringList>("printed");

    // These inputs also appear in the table for the panel, so the two can be compared. Here the
    // place is written as file:line, and a column follows only where there is one: s.xsl:3 for a
    // runtime error, d.xml:2:8 for a parse error.
    QTest::newRow("runtime error")
        << kDocument << sheet("<xsl:value-of select=\"$nope\"/>")
        << QStringList {
               QStringLiteral("s.xsl:3: error: element value-of: Variable 'nope' has not been declared."),
               QStringLiteral("s.xsl:3: error: element value-of: Undefined variable"),
               QStringLiteral("s.xsl:3: error: element value-of: XPath evaluation returned no result.")};
    // A message with a line break inside stays one entry of the list, so three entries are
    // expected, not four.
    QTest::newRow("terminating message")
        << kDocument << sheet("<xsl:message>one\ntwo</xsl:message>\n"
                              "<xsl:message terminate=\"yes\">stop</xsl:message>")
        << QStringList {QStringLiteral("s.xsl:3: message: one\ntwo"),
                        QStringLiteral("s.xsl:5: message: stop"),
                        QStringLiteral("s.xsl:5: error: xsl:message terminate=\"yes\"")};
    QTest::newRow("the XML file does not parse")
        << QByteArray("<a>\n<b></c></a>") << sheet("<r/>")
        << QStringList {
               QStringLiteral("d.xml:2:8: error: Opening and ending tag mismatch: b line 2 and c")};
}

void TestPipeline::commandLineReadsTheSameRows()
{
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, xsl);
    QFETCH(QStringList, printed);
    QTemporaryDir dir;
    // The request names its files without a directory and the printed places begin with the same
    // bare names, so the expected texts do not depend on where the temporary directory lies. The
    // current directory belongs to the whole process; each row sets it anew.
    QVERIFY(QDir::setCurrent(dir.path()));
    for (const auto& [name, bytes] : {std::pair {"d.xml", xml}, std::pair {"s.xsl", xsl}}) {
        // The file is local to the loop body, so it is closed and its bytes are written out before
        // runBatch() reads it.
        QFile f(QString::fromLatin1(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    transform::BatchRequest request;
    request.xml = QStringLiteral("d.xml");
    request.stylesheet = QStringLiteral("s.xsl");
    const transform::BatchResult r = transform::runBatch(request);
    QCOMPARE(r.exitCode, 1);
    // The whole list is compared, so an extra line or a changed order fails as well.
    QCOMPARE(r.messages, printed);
}

void TestPipeline::stoppedAndOutOfMemorySayOnlyThat()
{
    transform::RunResult stopped;
    stopped.kind = transform::RunResult::Kind::Stopped;
    transform::RunResult full;
    // Only the flag is set here and the kind stays as RunResult starts out, so the flag alone must
    // be enough to choose the message.
    full.outOfMemory = true;
    // Both results get a row, so there is something the box has to leave out; with empty lists the
    // checks on failureText() would prove less.
    for (transform::RunResult* r : {&stopped, &full}) {
        MessageRow said;
        said.text = QStringLiteral("what the engine said on its way out");
        r->messages.push_back(said);
    }
    QCOMPARE(transform::failureText(stopped), transform::stoppedMessage());
    QCOMPARE(transform::failureText(full), transform::outOfMemoryMessage());
    // The panel lists what was said, and adds nothing of its own.
    QCOMPARE(transform::panelRows(stopped).size(), 1);
    // One row went in and one comes out, so neither the stop nor the lack of memory shows up as a
    // row in the panel.
    QCOMPARE(transform::panelRows(full).size(), 1);
}

QTEST_GUILESS_MAIN(TestPipeline)
#include "test_pipeline.moc"
