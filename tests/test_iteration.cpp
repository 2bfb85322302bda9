// Ctrl+G again with an unchanged XML pane: the worker's kept document is used, its output is
// the output of a fresh parse, and it goes whenever it may no longer be the pane's text.
#include "MainWindowTest.h"
#include "core/transform/ApplyStylesheet.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/XmlDocument.h"
#include "frmMainTestAccess.h"
#include "gui/panes/TextPane.h"

#include <QFile>
#include <QTest>

using namespace testsupport;

namespace {

// `top` lands before xsl:output and `body` after it, both as top-level elements, so
// xsl:strip-space and xsl:key go into `top`. Both are filled in by a single arg() call, so a %1 or
// %2 inside either text would stay as it is. indent="no" keeps the serializer from adding
// whitespace, so any whitespace in the output comes from the tree or the stylesheet.
QString stylesheet(const QString& body, const QString& top = QString())
{
    return QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">%1"
                          "<xsl:output method=\"xml\" indent=\"no\"/>%2</xsl:stylesheet>")
        .arg(top, body);
}

// Counts whitespace-only text nodes too. Had an earlier run stripped the shared tree, t would drop
// while e stayed the same.
const QString kCountText = stylesheet(QStringLiteral(
    "<xsl:template match=\"/\"><n t=\"{count(//text())}\" e=\"{count(//*)}\"/></xsl:template>"));

// name becomes the test's row label, xsl is a complete stylesheet.
struct Sheet {
    const char* name;
    QString xsl;
};

// Stylesheets that make the engine touch the source tree in different ways, the ones that
// strip it first among them; kCountText shows any text node that went missing.
const std::vector<Sheet>& sheets()
{
    // Built on the first call and kept, so the returned reference stays valid. The strip-space
    // sheet has to stay first: withoutACounterTheTextDecides takes it through front() and needs
    // its copy of the whole document. The generate-id sheet is compared between two separate
    // parses, so its ids have to come out alike for equal texts.
    static const std::vector<Sheet> all = {
        {"strip-space", stylesheet(QStringLiteral("<xsl:template match=\"/\"><xsl:copy-of "
                                                  "select=\".\"/></xsl:template>"),
                                   QStringLiteral("<xsl:strip-space elements=\"*\"/>"))},
        {"count text nodes", kCountText},
        {"identity", stylesheet(QStringLiteral(
                         "<xsl:template match=\"@*|node()\"><xsl:copy>"
                         "<xsl:apply-templates select=\"@*|node()\"/></xsl:copy></xsl:template>"))},
        {"strip-space with preserve", stylesheet(QStringLiteral("<xsl:template match=\"/\">"
                                                                "<xsl:copy-of select=\".\"/>"
                                                                "</xsl:template>"),
                                                 QStringLiteral("<xsl:strip-space elements=\"*\"/>"
                                                                "<xsl:preserve-space "
                                                                "elements=\"note\"/>"))},
        {"keys", stylesheet(QStringLiteral("<xsl:template match=\"/\"><g>"
                                           "<xsl:for-each select=\"//item[generate-id() = "
                                           "generate-id(key('g', @group)[1])]\">"
                                           "<k n=\"{@group}\" c=\"{count(key('g', @group))}\"/>"
                                           "</xsl:for-each></g></xsl:template>"),
                            QStringLiteral("<xsl:key name=\"g\" match=\"item\" use=\"@group\"/>"))},
        {"keys after strip-space",
         stylesheet(QStringLiteral("<xsl:template match=\"/\"><xsl:value-of select=\"count("
                                   "key('k', 'b'))\"/>|<xsl:value-of select=\"count(//text())\"/>"
                                   "</xsl:template>"),
                    QStringLiteral("<xsl:strip-space elements=\"item\"/>"
                                   "<xsl:key name=\"k\" match=\"item\" use=\"@group\"/>"))},
        {"document('')",
         stylesheet(QStringLiteral("<xsl:template match=\"/\"><d c=\"{count(document('')//"
                                   "xsl:template)}\" s=\"{count(//item)}\"/></xsl:template>"))},
        {"sorting", stylesheet(QStringLiteral("<xsl:template match=\"/\"><xsl:for-each "
                                              "select=\"//item\"><xsl:sort select=\"price\" "
                                              "data-type=\"number\"/><xsl:value-of "
                                              "select=\"name\"/>,</xsl:for-each></xsl:template>"))},
        {"ids", stylesheet(QStringLiteral("<xsl:template match=\"/\"><xsl:value-of "
                                          "select=\"id('i2 i3')/name\"/>|<xsl:value-of "
                                          "select=\"count(id('i1 i2 i3'))\"/></xsl:template>"))},
        {"generate-id", stylesheet(QStringLiteral(
                            "<xsl:template match=\"/\"><xsl:for-each select=\"//*|//@*\">"
                            "<xsl:value-of select=\"generate-id()\"/>,</xsl:for-each>"
                            "</xsl:template>"))},
        {"document order", stylesheet(QStringLiteral(
                               "<xsl:template match=\"/\"><xsl:for-each select=\"(//price|//name)"
                               "[last()] | //item[1]/preceding::node()\">"
                               "<xsl:value-of select=\"name()\"/>;</xsl:for-each>"
                               "</xsl:template>"))},
        {"numbering and reverse axes",
         stylesheet(QStringLiteral("<xsl:template match=\"/\"><xsl:for-each select=\"//price\">"
                                   "<xsl:number level=\"any\" count=\"*\"/>:<xsl:value-of "
                                   "select=\"name(preceding::*[2])\"/>:<xsl:value-of select=\""
                                   "name((ancestor::*|following::*)[last()])\"/>;"
                                   "</xsl:for-each></xsl:template>"))},
    };
    return all;
}

// Gives the reference output without the window. A failure comes back as text starting with
// "failed: ", so a comparison shows the reason. The tests call it before they read sourceParses(),
// so the difference they check covers only the runs that follow.
QString freshOutput(const QString& xml, const QString& xsl)
{
    const transform::RunResult o = transform::applyStylesheet(xml.toUtf8(), xsl.toUtf8());
    return o.kind == transform::RunResult::Kind::Output ? o.outputText()
                                                        : QStringLiteral("failed: ") + transform::failureText(o);
}

// The warnings of the XML text's parse among a run's messages, placed like a parse error.
std::vector<xml::ParseError> sourceWarnings(const transform::RunResult& r)
{
    // Matching on stage, target and kind together leaves out warnings about the stylesheet and
    // messages of the transformation itself.
    std::vector<xml::ParseError> out;
    for (const MessageRow& m : r.messages)
        if (m.stage == MessageRow::Stage::Parse && m.target == MessageRow::Target::Xml
            && m.kind == MessageRow::Kind::Warning)
            out.push_back({m.text, m.line, m.column});
    return out;
}

// The run of Ctrl+G on two texts, as its worker runs it.
transform::RunResult runOnWorker(const QByteArray& xml, const QByteArray& xsl, quint64 generation = 0)
{
    return transform::runStylesheet(transform::RunRequest::forTexts(xml, xsl, QString(), generation),
                                    {});
}

// Well formed and a valid stylesheet, so the run gets as far as the template and fails there,
// after the source was taken into use.
const QString kFailing = stylesheet(QStringLiteral(
    "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">no</xsl:message></xsl:template>"));

// The string doubles on every call: out of any budget.
const QString kDoubling = stylesheet(QStringLiteral(
    "<xsl:template match=\"/\"><xsl:call-template name=\"d\"/></xsl:template>"
    "<xsl:template name=\"d\"><xsl:param name=\"s\" select=\"'x'\"/>"
    "<xsl:call-template name=\"d\"><xsl:with-param name=\"s\" select=\"concat($s, $s)\"/>"
    "</xsl:call-template></xsl:template>"));

// One expression that runs for a long time (cubic in the number of elements).
const QString kLongXPath = stylesheet(QStringLiteral(
    "<xsl:template match=\"/\">"
    "<xsl:value-of select=\"count(//*/following::*/preceding::*)\"/></xsl:template>"));

// A flat list under one root: n = 2 gives <r><a/><a/></r>. With n = 4000 there are 4001 elements
// and no text node, enough for the cubic kLongXPath to be still running when the cancel comes.
QString manyElements(int n)
{
    QString s = QStringLiteral("<r>");
    for (int i = 0; i < n; ++i)
        s += QLatin1String("<a/>");
    return s + QLatin1String("</r>");
}

// What happens between two runs in dropped(); after each of these the second run has to parse
// again.
enum class Event {
    TypeInXmlPane,
    OpenXmlFile,
    MemoryBudgetChanged,
    EngineSettingChanged,
    Cancelled,
    Failed,
    OutOfBudget,
};

}  // namespace

// Lets QTest carry the enum in a data column. The macro specializes a Qt template, so it has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Event)

class TestIteration : public MainWindowTest {
    Q_OBJECT

private slots:
    void init() { openMainWindow(); }
    void cleanup()
    {
        // dropped() sets a budget that does not belong to the window. cleanup() runs even when a
        // check ended the test early, so the next row does not inherit it.
        xml::setMemoryBudget(0);
        closeMainWindow();
    }

    void keptRunGivesTheFreshOutput_data();
    void keptRunGivesTheFreshOutput();
    void oneDocumentThroughEveryStylesheet();
    void stylesheetChangesKeepIt();
    void dropped_data();
    void dropped();
    void closingTheWindowFreesIt();
    void warningsComeWithEveryRun();
    void withoutACounterTheTextDecides();

private:
    // The flags are cleared after both setText() calls, so whatever those did to them is undone
    // and the texts count as unchanged.
    void setPanes(const QString& xmlText, const QString& xslText)
    {
        controls(*m_w).txtXML->setText(xmlText);
        controls(*m_w).txtXSL->setText(xslText);
        m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
    }
    // The result is read right after trigger(), so the tests rely on the run being over when
    // trigger() returns. Without a result window the text is empty. After a failed run the window
    // may still show an earlier result, so the callers that expect a failure look at the dialog
    // and not at this value.
    QString ctrlG()
    {
        controls(*m_w).mnuTranslate->trigger();
        frmDebug* r = m_w->existingResultWindow();
        // The window shows line breaks as CR LF; the engine wrote LF.
        return r ? r->txtResult->text().replace(QLatin1String("\r\n"), QLatin1String("\n"))
                 : QString();
    }
};

// One row for each sheet, so a failure names the construct that broke.
void TestIteration::keptRunGivesTheFreshOutput_data()
{
    QTest::addColumn<QString>("xsl");
    for (const Sheet& s : sheets())
        QTest::newRow(s.name) << s.xsl;
}

// Three runs on unchanged panes: the first parses, the second and third use what it left behind.
// All three have to match the fresh output.
void TestIteration::keptRunGivesTheFreshOutput()
{
    QFETCH(QString, xsl);
    const QString fresh = freshOutput(kListDocument, xsl);
    // Stops at a stylesheet the engine refuses and prints the reason, before the window is
    // involved.
    QVERIFY2(!fresh.startsWith(QLatin1String("failed")), qPrintable(fresh));
    setPanes(kListDocument, xsl);
    const quint64 parses = transform::sourceParses();
    QCOMPARE(ctrlG(), fresh);
    // The first run has to leave a document behind, or the two runs below would say nothing about
    // reuse.
    QVERIFY(transform::keptSourceBytes() > 0);
    QCOMPARE(ctrlG(), fresh);
    QCOMPARE(ctrlG(), fresh);
    // The three runs together add one parse.
    QCOMPARE(transform::sourceParses(), parses + 1);
}

void TestIteration::oneDocumentThroughEveryStylesheet()
{
    // Whatever one stylesheet did to the tree, the next one sees it as parsed: each in turn,
    // twice round, on the one kept document.
    QStringList fresh;
    // Same order as sheets(), as the loop below looks up the expected output by index.
    for (const Sheet& s : sheets())
        fresh << freshOutput(kListDocument, s.xsl);
    setPanes(kListDocument, kCountText);
    // The one parse of the test happens here, before the counter is read, so the runs in the loop
    // have to add none.
    ctrlG();
    const quint64 parses = transform::sourceParses();
    // The second round matters for the first sheets: only then do they run on a tree that the
    // later ones, with their keys, ids and sorting, have already used.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < sheets().size(); ++i) {
            // Only the stylesheet pane is set. Setting the XML pane, even to the same text, could
            // count as a change and cost the document.
            controls(*m_w).txtXSL->setText(sheets()[i].xsl);
            QCOMPARE(ctrlG(), fresh[qsizetype(i)]);
        }
    }
    QCOMPARE(transform::sourceParses(), parses);
}

void TestIteration::stylesheetChangesKeepIt()
{
    const QString fresh = freshOutput(kListDocument, kCountText);
    setPanes(kListDocument, kCountText);
    ctrlG();
    const quint64 parses = transform::sourceParses();
    // A stylesheet that does not parse never reached the document.
    controls(*m_w).txtXSL->setText(QStringLiteral("<xsl:stylesheet"));
    // The box opens inside ctrlG(), so the answer has to be waiting beforehand.
    m_dialogs->expectInformation();
    ctrlG();
    // Makes sure the run ended at loading the stylesheet and not at some later step that would
    // have used the document.
    QVERIFY(m_dialogs->calls.back().text.startsWith(QStringLiteral("XSLが読み込めません。")));
    controls(*m_w).txtXSL->setText(kCountText);
    QCOMPARE(ctrlG(), fresh);
    // Neither the broken stylesheet nor the repaired one after it caused a parse.
    QCOMPARE(transform::sourceParses(), parses);
}

void TestIteration::dropped_data()
{
    QTest::addColumn<Event>("event");
    QTest::newRow("typing in the XML pane") << Event::TypeInXmlPane;
    QTest::newRow("opening an XML file") << Event::OpenXmlFile;
    QTest::newRow("the memory budget changes") << Event::MemoryBudgetChanged;
    QTest::newRow("an engine setting changes") << Event::EngineSettingChanged;
    QTest::newRow("a cancelled run") << Event::Cancelled;
    QTest::newRow("a failed run") << Event::Failed;
    QTest::newRow("a run out of its budget") << Event::OutOfBudget;
}

// Each row goes the same way: a run that leaves a document, the event, then a run that has to
// parse again.
void TestIteration::dropped()
{
    QFETCH(Event, event);
    // The cancelled run needs a document that takes long; the budget is one the document fits.
    const QString xmlText = event == Event::Cancelled ? manyElements(4000) : kListDocument;
    // Set before the first run, so the document is kept under this budget and a later change of it
    // can be noticed. 64 << 20 is 67108864 bytes.
    xml::setMemoryBudget(qsizetype(64) << 20);
    setPanes(xmlText, kCountText);
    const QString expected = ctrlG();
    QVERIFY(transform::keptSourceBytes() > 0);
    const quint64 parses = transform::sourceParses();

    switch (event) {
    // Ctrl+End puts the caret behind the root element, where XML allows whitespace, so the text
    // still parses after the space.
    case Event::TypeInXmlPane:
        controls(*m_w).txtXML->setFocus();
        QTest::keyClick(controls(*m_w).txtXML, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(controls(*m_w).txtXML, Qt::Key_Space);
        m_w->mblnXMLChanged = false;
        break;
    case Event::OpenXmlFile: {
        // The same text again: what the file holds is not looked at, the opening is enough.
        const QString path = m_dir->filePath(QStringLiteral("same.xml"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(controls(*m_w).txtXML->textUtf8());
        f.close();
        // The path is queued before trigger(), since the file dialog asks for it during that call.
        // The file is closed by then, so its bytes are on disk when the window reads it.
        m_dialogs->answerFile(path);
        controls(*m_w).mnuXMLOpen->trigger();
        break;
    }
    // A larger budget drops the document as well: the change counts, not its direction. The wait
    // for zero bytes below leaves this event out; here only the next run has to parse anew.
    case Event::MemoryBudgetChanged:
        xml::setMemoryBudget(qsizetype(65) << 20);
        break;
    // Calls the drop directly; no setting is touched here.
    case Event::EngineSettingChanged:
        transform::forgetKeptSource();
        break;
    case Event::Cancelled:
        controls(*m_w).txtXSL->setText(kLongXPath);
        // Both the cancel and the answer to the box that follows it are set up first, because
        // ctrlG() does not return until the run has ended.
        m_dialogs->cancelProgressAfter(100);
        m_dialogs->expectInformation();
        ctrlG();
        // Tells a real cancel from a run that finished or failed before the cancel came.
        QCOMPARE(m_dialogs->calls.back().text, QStringLiteral("変換を中止しました。"));
        break;
    case Event::Failed:
        controls(*m_w).txtXSL->setText(kFailing);
        m_dialogs->expectInformation();
        ctrlG();
        break;
    // The parameter starts as one character, so after 26 doublings it alone takes 2^26 bytes, the
    // whole 64 MiB budget. The run cannot end any other way than by running out.
    case Event::OutOfBudget:
        controls(*m_w).txtXSL->setText(kDoubling);
        m_dialogs->expectInformation();
        ctrlG();
        QCOMPARE(m_dialogs->calls.back().text,
                 QStringLiteral("メモリが不足したため変換を中止しました。"));
        break;
    }
    // Freed on the worker soon after; the next run parses anew.
    if (event != Event::MemoryBudgetChanged)
        QTRY_COMPARE(transform::keptSourceBytes(), qsizetype(0));
    // The last three events left another stylesheet in the pane; with kCountText back, the output
    // can be compared with the first run's.
    controls(*m_w).txtXSL->setText(kCountText);
    const QString again = ctrlG();
    // Exactly one more parse also shows that a cancelled, failed or out-of-budget run had itself
    // used the kept document: a parse of its own would make it two.
    QCOMPARE(transform::sourceParses(), parses + 1);
    // Typing changed the text, so only the parse count is checked for that row.
    if (event != Event::TypeInXmlPane)
        QCOMPARE(again, expected);
    // Dropping is not lasting: the new document is kept in turn.
    QVERIFY(transform::keptSourceBytes() > 0);
}

void TestIteration::closingTheWindowFreesIt()
{
    setPanes(kListDocument, kCountText);
    ctrlG();
    QVERIFY(transform::keptSourceBytes() > 0);
    m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
    // close() returns false when the window refuses to close, and then nothing would have to be
    // freed.
    QVERIFY(m_w->close());
    // The freeing happens on the worker, possibly after close() has returned, hence the wait.
    QTRY_COMPARE(transform::keptSourceBytes(), qsizetype(0));
}

void TestIteration::warningsComeWithEveryRun()
{
    // A version the engine does not know is a warning of the parse, not an error.
    const QString xmlText = QStringLiteral("<?xml version=\"1.7\"?><r/>");
    const transform::RunResult fresh =
        transform::applyStylesheet(xmlText.toUtf8(), kCountText.toUtf8());
    QCOMPARE(fresh.kind, transform::RunResult::Kind::Output);
    QCOMPARE(sourceWarnings(fresh).size(), size_t(1));
    QVERIFY2(sourceWarnings(fresh)[0].reason.contains(QLatin1String("1.7")),
             qPrintable(sourceWarnings(fresh)[0].reason));
    QCOMPARE(sourceWarnings(fresh)[0].line, qsizetype(1));

    const QByteArray xmlUtf8 = xmlText.toUtf8();
    // Both runs below pass this same number, which marks their text as unchanged, so the second
    // finds the document of the first.
    const quint64 generation = transform::newSourceGeneration();
    const quint64 parses = transform::sourceParses();
    // Run 0 parses and meets the warning itself. Run 1 parses nothing, so its warning has to come
    // from what was kept with the document, with the same wording and position.
    for (int run = 0; run < 2; ++run) {
        const transform::RunResult o = runOnWorker(xmlUtf8, kCountText.toUtf8(), generation);
        QCOMPARE(o.outputText(), fresh.outputText());
        QCOMPARE(sourceWarnings(o).size(), size_t(1));
        QCOMPARE(sourceWarnings(o)[0].reason, sourceWarnings(fresh)[0].reason);
        QCOMPARE(sourceWarnings(o)[0].linepos, sourceWarnings(fresh)[0].linepos);
    }
    QCOMPARE(transform::sourceParses(), parses + 1);
    // The text never was in a pane, so the test lets go of it by its number and waits until the
    // worker has freed it.
    transform::forgetSource(generation);
    QTRY_COMPARE(transform::keptSourceBytes(), qsizetype(0));
}

void TestIteration::withoutACounterTheTextDecides()
{
    const QByteArray xsl = kCountText.toUtf8();
    const QByteArray a = kListDocument.toUtf8();
    // The two arrays share their data until replace() detaches b, so a keeps "cherry". As both
    // words have six letters, comparing sizes could not tell the texts apart.
    QByteArray b = a;
    b.replace("cherry", "cherri");  // the same length
    const QString strippedB = freshOutput(QString::fromUtf8(b), sheets().front().xsl);
    const quint64 parses = transform::sourceParses();
    const QString outA = runOnWorker(a, xsl).outputText();
    // A deep copy at another address: equal content has to be enough for reuse, so the count stays
    // at one parse.
    QCOMPARE(runOnWorker(QByteArray(a.constData(), a.size()), xsl).outputText(), outA);
    QCOMPARE(transform::sourceParses(), parses + 1);
    // The counting stylesheet would give the same numbers for both texts. Copying the document
    // shows "cherri" or "cherry", and so which one was used.
    const QByteArray copyXsl = sheets().front().xsl.toUtf8();
    QCOMPARE(runOnWorker(b, copyXsl).outputText(), strippedB);
    // One parse for a and its copy together, one for b.
    QCOMPARE(transform::sourceParses(), parses + 2);
    transform::forgetKeptSource();
    QTRY_COMPARE(transform::keptSourceBytes(), qsizetype(0));
}

// Supplies the application object that the widgets need; the .moc include below brings in the
// meta-object code of a class defined in a .cpp file.
QTEST_MAIN(TestIteration)
#include "test_iteration.moc"
