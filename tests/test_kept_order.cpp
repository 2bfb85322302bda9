// Document order on a kept document: a source transformed again is not renumbered, and every
// construct that depends on document order still sees it right.
#include "core/transform/ApplyStylesheet.h"
#include "core/xml/XmlDocument.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <libxml/tree.h>

namespace {

// Eleven elements: one r, three g, five i and two j. The i elements hold 1 to 5 in document order,
// so the digits of an output show the order directly. The line breaks and indents are text nodes
// for strip-space to remove.
const char* const kDocument =
    "<r>\n"
    " <g id='g1'><i k='b'>1</i><i k='a'>2</i></g>\n"
    " <g id='g2'><i k='b'>3</i><j/><i k='a'>4</i></g>\n"
    " <g id='g3'><j/><i k='c'>5</i></g>\n"
    "</r>\n";

// The body is appended as it is at top level, so it may start with declarations such as
// xsl:strip-space. The key stands before the body, which the document('') row relies on.
QByteArray stylesheet(const char* body)
{
    return QByteArray("<xsl:stylesheet version='1.0' "
                      "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                      "<xsl:output method='text'/>"
                      "<xsl:key name='byK' match='i' use='@k'/>")
        + body + "</xsl:stylesheet>";
}

// Multiplies every element's order number: the same order, other numbers, so that a run which
// numbered the tree again would show.
void scaleNumbers(xmlNode* n, long factor)
{
    for (; n; n = n->next) {
        // Only in an element is `content` free to hold an order number. In a text node it points
        // to the text, and scaling it would destroy the pointer.
        if (n->type != XML_ELEMENT_NODE)
            continue;
        // With a positive factor the order stays: numbers 1, 2, 3 in size become 3, 6, 9.
        n->content = reinterpret_cast<xmlChar*>(reinterpret_cast<long>(n->content) * factor);
        scaleNumbers(n->children, factor);
    }
}

// Zero, the null pointer, means that the element has not been numbered.
long numberOf(const xmlNode* n)
{
    return reinterpret_cast<long>(n->content);
}

}  // namespace

class TestKeptOrder : public QObject {
    Q_OBJECT

private slots:
    void keptSourceIsNotRenumbered();
    void orderOnKeptSource_data();
    void orderOnKeptSource();
};

// Marks the numbers after the first run and checks that the mark survives later runs on the same
// source.
void TestKeptOrder::keptSourceIsNotRenumbered()
{
    const transform::Source source = transform::parseSource(kDocument);
    QVERIFY(source.parsed);
    const QByteArray xsl = stylesheet("<xsl:template match='/'>"
                                      "<xsl:value-of select='count(//i)'/></xsl:template>");
    // The XML text of the request stays empty because the parsed source is handed over separately.
    transform::RunResult first = transform::runRequest(source, transform::RunRequest::forTexts({}, xsl, {}), nullptr);
    QCOMPARE(first.output, QStringLiteral("5"));
    xmlNode* root = xmlDocGetRootElement(source.doc->handle());
    // The first run has numbered the tree. Were this zero, scaling would change nothing and the
    // checks below would prove nothing.
    QVERIFY(numberOf(root) != 0);
    scaleNumbers(root, 3);
    const long scaled = numberOf(root);
    transform::RunResult again = transform::runRequest(source, transform::RunRequest::forTexts({}, xsl, {}), nullptr);
    QCOMPARE(again.output, QStringLiteral("5"));
    // Numbering again would have put back the unscaled value, a third of this one.
    QCOMPARE(numberOf(root), scaled);

    // A stylesheet that strips space runs on a copy, which is numbered as ever; the kept
    // source keeps its numbers.
    const QByteArray strip = stylesheet("<xsl:strip-space elements='*'/><xsl:template match='/'>"
                                        "<xsl:for-each select='//i[last()]/preceding::*'>"
                                        "<xsl:value-of select='name()'/></xsl:for-each>"
                                        "</xsl:template>");
    // The last i of each g are 2, 4 and 5. Everything before 5 except its ancestors is g i i, g i
    // j i, and the j of the third g, which gives giigijij.
    QCOMPARE(transform::runRequest(source, transform::RunRequest::forTexts({}, strip, {}), nullptr).output,
             QStringLiteral("giigijij"));
    QCOMPARE(numberOf(root), scaled);
}

void TestKeptOrder::orderOnKeptSource_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // a holds 2 and 4, b holds 1 and 3, c holds 5; equal keys keep document order, hence 24135.
    QTest::newRow("sort, ties in document order")
        << QByteArray("<xsl:template match='/'><xsl:for-each select='//i'>"
                      "<xsl:sort select='@k'/><xsl:value-of select='.'/></xsl:for-each>"
                      "</xsl:template>")
        << QStringLiteral("24135");
    // A reverse axis, yet for-each visits the selected nodes in document order: 1 to 4.
    QTest::newRow("preceding axis")
        << QByteArray("<xsl:template match='/'><xsl:for-each select='//g[3]/preceding::i'>"
                      "<xsl:value-of select='.'/></xsl:for-each></xsl:template>")
        << QStringLiteral("1234");
    // The j elements come first in the expression but not in the output: i1 i2 from the first g,
    // an empty j from the second and third, then i5.
    QTest::newRow("union in document order")
        << QByteArray("<xsl:template match='/'><xsl:for-each select='//j | //g[1]/i | //g[3]/i'>"
                      "<xsl:value-of select='concat(name(), .)'/></xsl:for-each></xsl:template>")
        << QStringLiteral("i1i2jji5");
    // Key a gives 2 and 4, key b gives 1 and 3; the union has to interleave them.
    QTest::newRow("key in document order")
        << QByteArray("<xsl:template match='/'><xsl:for-each select=\"key('byK', 'a') | "
                      "key('byK', 'b')\"><xsl:value-of select='.'/></xsl:for-each></xsl:template>")
        << QStringLiteral("1234");
    // Position 1 on this axis is the nearest sibling, so from 4 it is the j. Counted from the
    // front it would be the i holding 3, self::j would match nothing and the output would be
    // empty. The first i after that j is 4 again.
    QTest::newRow("position over the preceding-sibling axis")
        << QByteArray("<xsl:template match='/'><xsl:value-of select=\"//i[.='4']/"
                      "preceding-sibling::*[1]/self::j/following::i[1]\"/></xsl:template>")
        << QStringLiteral("4");
    // Two trees in one run: the key precedes the template in the stylesheet although the union
    // names it second, and the last i of the second g still comes from the source.
    QTest::newRow("document() of the stylesheet itself, and the source")
        << QByteArray("<xsl:template match='/'><xsl:for-each select=\"document('')/*/xsl:template"
                      " | document('')/*/xsl:key\"><xsl:value-of select='name()'/>,</xsl:for-each>"
                      "<xsl:value-of select=\"count(document('')//*) > 3\"/>"
                      "<xsl:value-of select=\"//g[2]/i[last()]\"/></xsl:template>")
        << QStringLiteral("xsl:key,xsl:template,true4");
}

// Each expression on a fresh source and on a source kept through a run before it: the same
// answer, the order being the document's.
void TestKeptOrder::orderOnKeptSource()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // document('') reads the stylesheet again from its own location, so the same bytes have to
    // exist as a file. The directory goes when `dir` does, so it has to outlive the runs.
    const QString xslPath = dir.filePath(QStringLiteral("order.xsl"));
    QFile f(xslPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(stylesheet(body.constData()));
    // Closing writes out the buffered bytes before a run reads the file.
    f.close();
    const QByteArray xsl = stylesheet(body.constData());
    const transform::Source kept = transform::parseSource(kDocument);
    // The kept source has been through other runs first.
    const QByteArray warmUp = stylesheet("<xsl:template match='/'><xsl:value-of "
                                         "select='count(//*)'/></xsl:template>");
    // 1 r + 3 g + 5 i + 2 j = 11 elements.
    QCOMPARE(transform::runRequest(kept, transform::RunRequest::forTexts({}, warmUp, {}), nullptr).output, QStringLiteral("11"));
    QCOMPARE(transform::runRequest(kept, transform::RunRequest::forTexts({}, warmUp, {}), nullptr).output, QStringLiteral("11"));
    // The second pass runs after the expression itself has used the tree, not only after the
    // warm-up.
    for (int run = 0; run < 2; ++run) {
        const transform::RunResult out = transform::runRequest(kept, transform::RunRequest::forTexts({}, xsl, xslPath), nullptr);
        QCOMPARE(out.output, expected);
    }
    // The same expectation on an unused source shows that the answer does not depend on the
    // earlier runs.
    const transform::Source fresh = transform::parseSource(kDocument);
    QCOMPARE(transform::runRequest(fresh, transform::RunRequest::forTexts({}, xsl, xslPath), nullptr).output, expected);
}

// No window is involved, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestKeptOrder)

#include "test_kept_order.moc"
