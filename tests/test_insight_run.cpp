// What a profiled or traced run records through the engine's hooks.
#include "core/transform/ApplyStylesheet.h"
#include "core/xml/RunProfile.h"
#include "core/xml/OutputMap.h"
#include "core/xml/RunTrace.h"

#include <QFile>
#include <QTemporaryDir>

#include <QTest>

#include <map>

namespace {

// A run of xsl over source as the worker makes one, followed by observers.
transform::RunResult run(const transform::Source& source, const QByteArray& xsl,
                         std::vector<xml::hooks::Observer*> observers,
                         const QString& xslPath = QString(),
                         transform::OutputForm form = transform::OutputForm::Text)
{
    // Only observers is moved, since it arrives by value. xslPath need not name an existing file:
    // the tests that import or include a module pass a main.xsl that is never written, and its
    // directory is what a relative href resolves against.
    transform::RunRequest request;
    request.xslUtf8 = xsl;
    request.xslPath = xslPath;
    request.form = form;
    request.observers = std::move(observers);
    return transform::runRequest(source, request, nullptr);
}

// No white space stands between the elements, so the r/i|r/x selection below yields three i and
// two x in document order. The i rule prints each value and the x rule prints nothing, which gives
// the output "123".
const char kXml[] = "<r><i>1</i><i>2</i><x/><i>3</i><x/></r>";

// Lines matter: the rows name them.
const char kXsl[] =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>\n"  // 1
    "<xsl:output method='text'/>\n"                                                     // 2
    "<xsl:template match='/'>\n"                                                        // 3
    "<xsl:apply-templates select='r/i|r/x'/>\n"
    "<xsl:call-template name='count'><xsl:with-param name='n' select='3'/></xsl:call-template>\n"
    "</xsl:template>\n"
    "<xsl:template match='i'><xsl:value-of select='.'/></xsl:template>\n"  // 7
    "<xsl:template name='count'>\n"                                        // 8
    "<xsl:param name='n'/>\n"
    "<xsl:if test='$n &gt; 0'><xsl:call-template name='count'>"
    "<xsl:with-param name='n' select='$n - 1'/></xsl:call-template></xsl:if>\n"
    "</xsl:template>\n"
    "<xsl:template match='x'/>\n"  // 12
    "<xsl:template match='never'>no</xsl:template>\n"
    "</xsl:stylesheet>\n";

}  // namespace

// Each test makes its own recorder, hands its address to run() and reads it after the run returns,
// so no state passes from one test to the next. The recorder must outlive the run and every
// reference taken from it.
class InsightRunTest : public QObject {
    Q_OBJECT
private slots:
    // Calls are exact for every kind of call (apply-templates, call-template, recursion, an
    // empty rule), agree with the engine's own count, and the times add up.
    void profileCountsEveryCall()
    {
        // The checks below hang on kXml and kXsl together: adding an element changes the counts,
        // and moving a template to another line changes the keys.
        const transform::Source source = transform::parseSource(QByteArray(kXml));
        xml::ProfileRecorder recorder;
        const transform::RunResult out = run(source, QByteArray(kXsl), {&recorder});
        QCOMPARE(out.kind, transform::RunResult::Kind::Output);
        QCOMPARE(out.outputText(), QStringLiteral("123"));
        const xml::RunProfile& p = recorder.profile();
        // Keying by line works because each template of kXsl starts on a line of its own. Two
        // templates on one line would overwrite each other here.
        std::map<qsizetype, xml::ProfileRow> byLine;
        for (const xml::ProfileRow& r : p.rows)
            byLine[r.line] = r;
        const std::map<qsizetype, qint64> calls = {{3, 1}, {7, 3}, {8, 4}, {12, 2}};
        QCOMPARE(byLine.size(), calls.size());  // the rule never called has no row
        double own = 0;
        for (const auto& [line, n] : calls) {
            // The subscript would add an empty row for a missing line instead of failing, so the
            // size check above and the count check below are what catch a rule that was not
            // recorded.
            const xml::ProfileRow& r = byLine[line];
            QCOMPARE(r.calls, n);
            // The engine counts a rule only when it has a body to run.
            QCOMPARE(r.engineCalls, line == 12 ? 0 : n);
            // A rule's own time leaves out the calls it makes and its total includes them.
            QVERIFY(r.ownMs >= 0);
            QVERIFY(r.totalMs >= r.ownMs);
            // This bound matters for the recursive template: its four calls are nested, so adding
            // up the full time of each would count the innermost one four times and could exceed
            // the whole run.
            QVERIFY(r.totalMs <= p.runMs);
            own += r.ownMs;
        }
        // Own times do not overlap, so their sum fits within the run. The same sum over totals
        // would not, because the root rule's total already contains the others.
        QVERIFY(own <= p.runMs);
        // A template called by name is identified by its name, one applied by pattern by its
        // match.
        QCOMPARE(byLine[8].name, QStringLiteral("count"));
        QCOMPARE(byLine[7].match, QStringLiteral("i"));
        // The root rule holds every other call: its total is at least theirs.
        QVERIFY(byLine[3].totalMs >= byLine[7].totalMs + byLine[8].totalMs);

        // A second profiled run of the same stylesheet counts afresh.
        xml::ProfileRecorder again;
        run(source, QByteArray(kXsl), {&again});
        for (const xml::ProfileRow& r : again.profile().rows)
            QCOMPARE(r.engineCalls, r.line == 12 ? 0 : calls.at(r.line));
    }

    // The trace of small stylesheets, row by row: "depth kind path rule mode", kind R for a
    // rule applied, B built-in, C xsl:call-template, I xsl:apply-imports.
    void traceSequences_data()
    {
        // Qt Test pairs this function with traceSequences by its name, and the column names and
        // types must agree with the QFETCH lines there. The templates column holds only the
        // content of the stylesheet element, which the test wraps around it.
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("templates");
        QTest::addColumn<QStringList>("rows");
        // r and b have no rule, so built-in rows carry the walk down to a, c and the text of b.
        // Both the rule and the mode are empty there, which is why those rows end in two spaces.
        // The xsl:apply-imports row is one level below the rule that issued it, on the same node.
        QTest::newRow("built-in, call-template, apply-imports")
            << "<r><a/><b>t</b><c/></r>"
            << "<xsl:import href='base.xsl'/>"
               "<xsl:template match='/'><xsl:apply-templates/></xsl:template>"
               "<xsl:template match='a'><xsl:call-template name='n'/></xsl:template>"
               "<xsl:template name='n'>n</xsl:template>"
               "<xsl:template match='c'><xsl:apply-imports/></xsl:template>"
            << QStringList {"0 R / / ",
                            "1 B /r[1]  ",
                            "2 R /r[1]/a[1] a ",
                            "3 C /r[1]/a[1] n ",
                            "2 B /r[1]/b[1]  ",
                            "3 B /r[1]/b[1]/text()[1]  ",
                            "2 R /r[1]/c[1] c ",
                            "3 I /r[1]/c[1] c "};
        // The pattern x[2] leaves the first x to the built-in rule, and a built-in row still
        // reports the mode it was applied in. An attribute's path has no position, unlike an
        // element's.
        QTest::newRow("no root rule, a mode, an attribute")
            << "<r k='1'><x/><x/></r>"
            << "<xsl:template match='r'><xsl:apply-templates select='@*|x' mode='m'/></xsl:template>"
               "<xsl:template match='x[2]' mode='m'/>"
            << QStringList {"0 B /  ",
                            "1 R /r[1] r ",
                            "2 B /r[1]/@k  m",
                            "2 B /r[1]/x[1]  m",
                            "2 R /r[1]/x[2] x[2] m"};
        // The xsl:for-each adds neither a row nor a depth: both i rows sit at depth 1, directly
        // under the root rule. After the loop the current node is the document again, so the three
        // calls of down, with n = 2, 1 and 0, show the path / at depths 1 to 3.
        QTest::newRow("recursion and a for-each")
            << "<r><i/><i/></r>"
            << "<xsl:template match='/'><xsl:for-each select='r/i'><xsl:apply-templates select='.'/>"
               "</xsl:for-each><xsl:call-template name='down'><xsl:with-param name='n' select='2'/>"
               "</xsl:call-template></xsl:template>"
               "<xsl:template match='i'>i</xsl:template>"
               "<xsl:template name='down'><xsl:param name='n'/><xsl:if test='$n &gt; 0'>"
               "<xsl:call-template name='down'><xsl:with-param name='n' select='$n - 1'/>"
               "</xsl:call-template></xsl:if></xsl:template>"
            << QStringList {"0 R / / ",
                            "1 R /r[1]/i[1] i ",
                            "1 R /r[1]/i[2] i ",
                            "1 C / down ",
                            "2 C / down ",
                            "3 C / down "};
    }
    void traceSequences()
    {
        QFETCH(QString, xml);
        QFETCH(QString, templates);
        QFETCH(QStringList, rows);
        // The directory is deleted when this object goes out of scope, so it has to live until the
        // run has read base.xsl. The module is written for every data row, though only the first
        // one imports it.
        QTemporaryDir dir;
        QFile base(dir.filePath(QStringLiteral("base.xsl")));
        QVERIFY(base.open(QIODevice::WriteOnly));
        base.write("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                   "<xsl:template match='c'>base</xsl:template></xsl:stylesheet>");
        // Closing flushes the buffered text to disk; without it the run could read an empty or
        // partial module.
        base.close();
        // xsl:import must come before all other children of the stylesheet element, so nothing may
        // be inserted between the opening tag and the row's templates.
        const QByteArray xsl = "<xsl:stylesheet version='1.0' "
                               "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
            + templates.toUtf8() + "</xsl:stylesheet>";
        const transform::Source source = transform::parseSource(xml.toUtf8());
        xml::TraceRecorder recorder;
        const transform::RunResult out =
            run(source, xsl, {&recorder}, dir.filePath(QStringLiteral("main.xsl")));
        QCOMPARE(out.kind, transform::RunResult::Kind::Output);
        const xml::RunTrace& t = recorder.trace();
        QStringList got;
        for (const xml::TraceRow& r : t.rows) {
            // The letters are picked by the enum's numeric value, so their order must follow that
            // of TraceRow::Kind.
            const char kinds[] = {'R', 'B', 'C', 'I'};
            // A built-in row has no rule of its own, so its rule index is not used to look one up.
            const xml::TraceRule* rule =
                r.kind == xml::TraceRow::Kind::BuiltIn ? nullptr : &t.rules[r.rule];
            // A row stores a node, a rule index and a mode index, and the text is made only here.
            // A rule without a match pattern is shown by its name: "3 C /r[1]/a[1] n " comes from
            // the template named n.
            got << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(r.depth)
                       .arg(QLatin1Char(kinds[int(r.kind)]))
                       .arg(t.pathOf(r.node))
                       .arg(!rule ? QString() : rule->match.isEmpty() ? rule->name : rule->match)
                       .arg(t.modes[r.mode]);
        }
        QCOMPARE(got, rows);
        // Below the row limit nothing is dropped, so the total equals the number of rows kept.
        QCOMPARE(t.total, qsizetype(rows.size()));
        // The TSV has a header and one line per row.
        QCOMPARE(t.toTsv().count('\n'), rows.size() + 1);
    }

    // Past 1,000,000 invocations the trace keeps its first rows and counts the rest, and the run
    // goes on to its output.
    void traceKeepsItsFirstMillionRows()
    {
        QByteArray xml = "<r>";
        for (int i = 0; i < 1000; ++i)
            xml += "<i/>";
        xml += "</r>";
        // Each of the 1000 turns of the loop applies the empty rule to all 1000 i elements, a
        // million calls. The inner select has to be absolute, because the current node is an i
        // there and r/i would find nothing.
        const QByteArray xsl =
            "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
            "<xsl:output method='text'/>"
            "<xsl:template match='/'>"
            "<xsl:for-each select='r/i'><xsl:apply-templates select='/r/i'/></xsl:for-each>"
            "<xsl:apply-templates select='r/i[1]' mode='last'/>done"
            "</xsl:template>"
            "<xsl:template match='i'/>"
            "<xsl:template match='i' mode='last'>last</xsl:template>"
            "</xsl:stylesheet>";
        xml::TraceRecorder recorder;
        const transform::RunResult out = run(transform::parseSource(xml), xsl, {&recorder});
        QCOMPARE(out.kind, transform::RunResult::Kind::Output);
        // The word "last" is written by a rule invoked after the limit has been reached, so its
        // presence shows that the run was not cut short.
        QCOMPARE(out.output, QStringLiteral("lastdone"));
        const xml::RunTrace& t = recorder.trace();
        QCOMPARE(qsizetype(t.rows.size()), xml::RunTrace::kMaxRows);
        // One call for the document, a million for the empty rule and one in mode last make
        // 1,000,002, two more than the rows kept.
        QCOMPARE(t.total, qsizetype(1 + 1000 * 1000 + 1));
        // The rows kept are the first ones: the document's rule, then i[1], i[2], ...
        QCOMPARE(t.pathOf(t.rows[0].node), QStringLiteral("/"));
        // Row 0 is the document, so row k holds i number (k - 1) mod 1000 + 1. For the last row, k
        // = 999,999, that gives i[999].
        QCOMPARE(t.pathOf(t.rows[1].node), QStringLiteral("/r[1]/i[1]"));
        QCOMPARE(t.pathOf(t.rows.back().node), QStringLiteral("/r[1]/i[999]"));
    }

    // Every instruction writes a marker of its own: the map names, for each marker's bytes in
    // the output (escaped or not, multi-byte or not), the instruction on that marker's line.
    void outputToSource_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("xml") << "xml";
        QTest::newRow("html") << "html";
        QTest::newRow("text") << "text";
    }
    void outputToSource()
    {
        QFETCH(QString, method);
        // The expected lines in the table below are counted from the newlines in this string. The
        // two xsl:text elements marked 13 share a line because the first literal ends without one.
        const QByteArray xsl =
            "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>\n"  // 1
            "<xsl:output method='" + method.toUtf8() + "'/>\n"                                  // 2
            "<xsl:template match='/'>\n"                                                         // 3
            "<html><body>\n"                                                                     // 4
            "LITERAL1\n"                                                                         // 5
            "<xsl:value-of select=\"'VALUEOF2&lt;&amp;'\"/>\n"                                  // 6
            "<xsl:text>XSLTEXT3</xsl:text>\n"                                                    // 7
            "<xsl:apply-templates select='r/t'/>\n"                                              // 8
            "<xsl:value-of select=\"'日本語VALUE4'\"/>\n"                                       // 9
            "<xsl:element name='made'>ELEMENT5</xsl:element>\n"                                  // 10
            "<xsl:call-template name='n'/>\n"                                                    // 11
            "<xsl:copy-of select='r/c'/>\n"                                                      // 12
            "<xsl:text disable-output-escaping='yes'>NOESC9</xsl:text>"                          // 13
            "<xsl:text><![CDATA[CDATA10]]></xsl:text><xsl:call-template name='m'/>\n"             // 13
            "</body></html>\n"                                                                   // 14
            "</xsl:template>\n"                                                                  // 15
            "<xsl:template name='n'>NAMEDLIT12<xsl:value-of select=\"'NAMED6'\"/></xsl:template>\n"  // 16
            "<xsl:template name='m'>ONLYTEXT13</xsl:template>\n"                                  // 17
            "</xsl:stylesheet>\n";
        const transform::Source source = transform::parseSource(
            "<r>\n<t>BUILTIN7<!--c-->\nBUILTIN11</t>\n<c>COPIED8</c>\n</r>");
        xml::OutputRecorder recorder;
        const transform::RunResult out =
            run(source, xsl, {&recorder}, QString(), transform::OutputForm::Utf8);
        QCOMPARE(out.kind, transform::RunResult::Kind::Output);
        // The map is made after the run, from the finished bytes and the output method, so its
        // offsets count UTF-8 bytes and not characters.
        const xml::OutputMap map = recorder.map(out.outputUtf8, out.method);
        QVERIFY2(map.complete, out.outputUtf8.constData());
        // marker, the line of its instruction (0: the built-in rule), its instruction, and for
        // a built-in rule's text the line of the source text it copied
        const struct {
            const char* marker;
            qsizetype line;
            // Literal text and the built-in rule have no xsl: name to show, so the map gives them
            // Japanese labels, which are compared exactly.
            const char* instruction;
            quint32 sourceLine = 0;
        } cases[] = {
            {"LITERAL1", 5, "テキスト"},
            {"VALUEOF2", 6, "xsl:value-of"},
            {"XSLTEXT3", 7, "xsl:text"},
            {"BUILTIN7", 0, "組み込みテンプレート", 2},
            {"BUILTIN11", 0, "組み込みテンプレート", 3},
            {"日本語VALUE4", 9, "xsl:value-of"},
            {"ELEMENT5", 10, "テキスト"},
            {"NAMED6", 16, "xsl:value-of"},
            {"NAMEDLIT12", 16, "テキスト"},  // a template's text before its first instruction
            {"ONLYTEXT13", 17, "テキスト"},  // a template that holds nothing but text
            {"COPIED8", 12, "xsl:copy-of"},
            {"NOESC9", 13, "xsl:text"},
            {"CDATA10", 13, "xsl:text"},
        };
        for (const auto& c : cases) {
            const QByteArray marker(c.marker);
            // indexOf finds the first occurrence, so a new marker must not also appear inside text
            // written earlier.
            const qsizetype at = out.outputUtf8.indexOf(marker);
            QVERIFY2(at >= 0, c.marker);
            // Every byte of the marker, its first and its last.
            for (qsizetype b : {at, at + marker.size() - 1}) {
                // For 日本語VALUE4 the two offsets are 14 apart, as its 9 characters take 15 bytes.
                // Offsets counted in characters would slip by 6 from there on.
                const xml::OutputRun* run = map.at(b);
                QVERIFY2(run, c.marker);
                const xml::OutputSource& src = map.sources[run->source];
                QCOMPARE(xml::OutputMap::lineIn(src, QString::fromUtf8(xsl)), c.line);
                QCOMPARE(src.instruction, QString::fromUtf8(c.instruction));
                if (c.sourceLine)
                    QCOMPARE(run->sourceLine, c.sourceLine);
            }
        }
        // The characters written as references belong to the xsl:value-of that wrote them.
        if (method != QLatin1String("text")) {
            // The text method writes neither references nor tags, hence the condition. The first
            // &amp; comes from VALUEOF2, and amp + 2 lands on its m, in the middle of the
            // reference.
            const qsizetype amp = out.outputUtf8.indexOf("&amp;");
            QVERIFY(amp > 0);
            QCOMPARE(map.sources[map.at(amp + 2)->source].line, 6);
            QCOMPARE(map.sources[map.at(amp + 2)->source].instruction, QStringLiteral("xsl:value-of"));
            // The tags of a literal result element and of xsl:element are theirs.
            const qsizetype made = out.outputUtf8.indexOf("<made");
            QCOMPARE(map.sources[map.at(made + 1)->source].instruction, QStringLiteral("xsl:element"));
            // A literal result element goes by its own tag name as the instruction, while the made
            // element above goes by xsl:element.
            const qsizetype body = out.outputUtf8.indexOf("<body");
            QCOMPARE(map.sources[map.at(body)->source].instruction, QStringLiteral("body"));
        }
        // Bounds the size the map reports at 16 bytes for each run it has room for, unused
        // capacity included: room for 64 runs allows 1024 bytes.
        QVERIFY(map.bytes() <= qsizetype(map.runs.capacity() * 16));
    }

    // An included module's xsl:text is named after its own line in that module, as is a
    // literal text beside it.
    void outputToSourceInModule()
    {
        QTemporaryDir dir;
        QFile module(dir.filePath(QStringLiteral("part.xsl")));
        QVERIFY(module.open(QIODevice::WriteOnly));
        module.write("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>\n"
                     "<xsl:template name='part'>\n"
                     "<b>\n"
                     "<xsl:text>MODTEXT1</xsl:text>\n"     // 4
                     "</b>\n"
                     "<xsl:text>MODTEXT2</xsl:text>\n"     // 6
                     "</xsl:template>\n"
                     "</xsl:stylesheet>\n");
        module.close();
        const QByteArray xsl =
            "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>\n"
            "<xsl:include href='part.xsl'/>\n"
            "<xsl:template match='/'><a><xsl:call-template name='part'/></a></xsl:template>\n"
            "</xsl:stylesheet>\n";
        xml::OutputRecorder recorder;
        const transform::RunResult out =
            run(transform::parseSource("<r/>"), xsl, {&recorder},
                dir.filePath(QStringLiteral("main.xsl")), transform::OutputForm::Utf8);
        QCOMPARE(out.kind, transform::RunResult::Kind::Output);
        const xml::OutputMap map = recorder.map(out.outputUtf8, out.method);
        QVERIFY(map.complete);
        for (const auto& [marker, line] : {std::pair {"MODTEXT1", 4}, std::pair {"MODTEXT2", 6}}) {
            const qsizetype at = out.outputUtf8.indexOf(marker);
            QVERIFY2(at >= 0, marker);
            // Three bytes in is the T of MODTEXT, well inside the text and away from the boundary
            // with the tag or white space before it.
            const xml::OutputSource& src = map.sources[map.at(at + 3)->source];
            QCOMPARE(src.instruction, QStringLiteral("xsl:text"));
            QCOMPARE(src.line, line);
            // Only the end of the path is compared, since the temporary directory differs from run
            // to run.
            QVERIFY(src.module.endsWith(QLatin1String("part.xsl")));
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include must follow the
// class, because a Q_OBJECT class defined in a .cpp file gets its meta-object code that way.
QTEST_GUILESS_MAIN(InsightRunTest)
#include "test_insight_run.moc"
