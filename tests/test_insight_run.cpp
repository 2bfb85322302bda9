// What a profiled or traced run records through the engine's hooks.
#include "core/transform/ApplyStylesheet.h"
#include "core/xml/RunProfile.h"

#include <QTest>

#include <map>

namespace {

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

class InsightRunTest : public QObject {
    Q_OBJECT
private slots:
    // Calls are exact for every kind of call (apply-templates, call-template, recursion, an
    // empty rule), agree with the engine's own count, and the times add up.
    void profileCountsEveryCall()
    {
        const transform::Source source = transform::parseSource(QByteArray(kXml));
        xml::ProfileRecorder recorder;
        const transform::Outcome out = transform::applyStylesheet(
            source, QByteArray(kXsl), QString(), nullptr, nullptr, transform::OutputForm::Text, {},
            {&recorder});
        QCOMPARE(out.kind, transform::Outcome::Kind::Output);
        QCOMPARE(out.text, QStringLiteral("123"));
        const xml::RunProfile& p = recorder.profile();
        std::map<qsizetype, xml::ProfileRow> byLine;
        for (const xml::ProfileRow& r : p.rows)
            byLine[r.line] = r;
        const std::map<qsizetype, qint64> calls = {{3, 1}, {7, 3}, {8, 4}, {12, 2}};
        QCOMPARE(byLine.size(), calls.size());  // the rule never called has no row
        double own = 0;
        for (const auto& [line, n] : calls) {
            const xml::ProfileRow& r = byLine[line];
            QCOMPARE(r.calls, n);
            // The engine counts a rule only when it has a body to run.
            QCOMPARE(r.engineCalls, line == 12 ? 0 : n);
            QVERIFY(r.ownMs >= 0);
            QVERIFY(r.totalMs >= r.ownMs);
            QVERIFY(r.totalMs <= p.runMs);
            own += r.ownMs;
        }
        QVERIFY(own <= p.runMs);
        QCOMPARE(byLine[8].name, QStringLiteral("count"));
        QCOMPARE(byLine[7].match, QStringLiteral("i"));
        // The root rule holds every other call: its total is at least theirs.
        QVERIFY(byLine[3].totalMs >= byLine[7].totalMs + byLine[8].totalMs);

        // A second profiled run of the same stylesheet counts afresh.
        xml::ProfileRecorder again;
        transform::applyStylesheet(source, QByteArray(kXsl), QString(), nullptr, nullptr,
                                   transform::OutputForm::Text, {}, {&again});
        for (const xml::ProfileRow& r : again.profile().rows)
            QCOMPARE(r.engineCalls, r.line == 12 ? 0 : calls.at(r.line));
    }
};

QTEST_GUILESS_MAIN(InsightRunTest)
#include "test_insight_run.moc"
