// Which template rules take a node: the table read from the compiled stylesheet, checked
// against what the engine applies in a real run, and the node a caret stands on.
#include "core/insight/RulesForNode.h"
#include "core/text/NodeAddress.h"
#include "core/transform/ApplyStylesheet.h"
#include "core/xml/TemplateRules.h"

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace {

// The imported module: lower precedence than everything in the stylesheet itself.
const char kBase[] = R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="b" priority="5" name="b1">{b1:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="f" name="b2">{b2:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="/" mode="m" name="b3">{b3:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="@*" mode="m" name="b4">{b4:<xsl:value-of select="generate-id()"/>}</xsl:template>
</xsl:stylesheet>
)xsl";

// For every node: "[position:id|what the default mode does|what mode m does]"; each rule
// writes its name and the id of the node it took.
const char kMain[] = R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:p="urn:p">
<xsl:import href="base.xsl"/>
<xsl:output method="text"/>
<xsl:template match="/" name="driver">
  <xsl:for-each select="//node()|//@*">[<xsl:value-of select="position()"/>:<xsl:value-of select="generate-id()"/>|<xsl:apply-templates select="."/>|<xsl:apply-templates select="." mode="m"/>]</xsl:for-each>
  <xsl:for-each select="/">[0:<xsl:value-of select="generate-id()"/>||<xsl:apply-templates select="." mode="m"/>]</xsl:for-each>
</xsl:template>
<xsl:template match="b" name="r1">{r1:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="a/b" name="r2">{r2:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="c | d[@x]" name="r3">{r3:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="*" mode="m" name="r4">{r4:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="c" mode="m" priority="2" name="r5">{r5:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="@x" name="r6">{r6:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="text()[contains(., 't')]" name="r7">{r7:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="p:*" name="r8">{r8:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="e" priority="1" name="r9">{r9:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="e|h" priority="1" name="r10">{r10:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="comment()" mode="m" name="r11">{r11:<xsl:value-of select="generate-id()"/>}</xsl:template>
<xsl:template match="h" name="r12">{r12:<xsl:value-of select="generate-id()"/>}</xsl:template>
</xsl:stylesheet>
)xsl";

// The siblings inside r stand with no white space between them, because later tests walk from one
// to the next by `next` and a line break there would put a text node in the way. In document order
// it gives 19 nodes: the comment, r, a, b, the second b, its x, c, d, its x, the bare d, "text
// here", e, p:g, f, its y, the comment c, the pi, h and "plain". The two line breaks lie outside
// the root, so they make no text node.
const char kDocument[] = "<?xml version=\"1.0\"?>\n<!-- top -->\n"
                         "<r xmlns:p=\"urn:p\"><a><b/></a><b x=\"1\"/><c/><d x=\"2\"/><d/>"
                         "text here<e/><p:g/><f y=\"3\"/><!--c--><?pi data?><h>plain</h></r>";

// The nodes in document order, as //node()|//@* gives them.
void collect(xmlNode* n, std::vector<xmlNode*>& out)
{
    // Walks the siblings in a loop and recurses for children only, so the depth of calls follows
    // the depth of elements and not the length of a child list. A null list adds nothing.
    for (; n; n = n->next) {
        out.push_back(n);
        if (n->type == XML_ELEMENT_NODE) {
            // Attributes go in after their element and before its children, which is the order the
            // run's for-each visits them in; the position numbers written by the stylesheet rely
            // on it. The cast holds because libxml2 gives xmlAttr and xmlNode the same leading
            // fields. Namespace declarations are kept in another list, so xmlns:p is left out here
            // just as @* leaves it out.
            for (xmlAttr* a = n->properties; a; a = a->next)
                out.push_back(reinterpret_cast<xmlNode*>(a));
            collect(n->children, out);
        }
    }
}

// Turns the table's winner into the word the run's markers are read as, so that the two can be
// compared as plain strings. A negative winner means that no template takes the node. A mode
// absent from the matches gets a text of its own, so it cannot pass for "built-in" in a
// comparison.
QString ruleName(const xml::NodeMatches& m, const std::vector<xml::TemplateRule>& rules,
                 const QString& mode)
{
    for (const xml::ModeMatches& mm : m.modes)
        if (mm.mode == mode)
            return mm.winner < 0 ? QStringLiteral("built-in") : rules[size_t(mm.winner)].name;
    return QStringLiteral("(no such mode)");
}

}  // namespace

// Each private slot is a test that Qt Test calls by itself, and a slot whose name ends in _data
// feeds rows to the one it is named after. The tests share the constants above and the context
// that insight::rulesForNode keeps between questions. Those that ask it call forgetRuleContext
// when done, so that the next test starts without a kept context.
class InsightRulesTest : public QObject {
    Q_OBJECT
private slots:
    // The rows fall into the four XSLT classes: a plain name or a processing instruction with a
    // literal gives 0, a prefix with a star -0.25, a bare node test or star -0.5, and anything
    // with a step, a predicate or a function 0.5. The odd ones test the reading itself: white
    // space around an axis changes nothing, and a slash inside a string is no step, though the
    // predicate around it still makes 0.5.
    void defaultPriorities_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<double>("priority");
        const std::pair<const char*, double> cases[] = {
            {"para", 0},
            {"child::para", 0},
            {"@id", 0},
            {"attribute::id", 0},
            {"p:para", 0},
            {"processing-instruction('x')", 0},
            {"processing-instruction( \"x\" )", 0},
            {"p:*", -0.25},
            {"@p:*", -0.25},
            {"*", -0.5},
            {"@*", -0.5},
            {"node()", -0.5},
            {"text()", -0.5},
            {"comment()", -0.5},
            {"processing-instruction()", -0.5},
            {"/", 0.5},
            {"//para", 0.5},
            {"a/b", 0.5},
            {"para[1]", 0.5},
            {"text()[contains(., '/')]", 0.5},
            {"id('x')", 0.5},
            {"key('k', 'v')", 0.5},
            {" child :: para ", 0},
        };
        // The pattern is also the row's name, so a failure shows it directly. The pair's type has
        // already turned the integer zeros into doubles, which the column needs, since QTest
        // checks a value's type against its column.
        for (const auto& [p, prio] : cases)
            QTest::newRow(p) << QString::fromUtf8(p) << prio;
    }
    void defaultPriorities()
    {
        QFETCH(QString, pattern);
        QFETCH(double, priority);
        // The priorities are exact in binary, so no rounding enters the comparison, and a zero is
        // equal to nothing but zero.
        QCOMPARE(xml::defaultPriority(pattern), priority);
    }

    // The table keeps one entry per alternative of a union, so a bar taken wrongly would give
    // rules that the stylesheet does not hold. Only a bar at the top level may separate.
    void unionsSplitAsTheEngineSplits()
    {
        using V = std::vector<QString>;
        // The middle alternative has its bar inside both a predicate and a string. White space
        // around the separators is dropped, so "a " comes back as "a".
        QCOMPARE(xml::patternAlternatives(QStringLiteral("a | b[@x='|'] |c")),
                 (V {QStringLiteral("a"), QStringLiteral("b[@x='|']"), QStringLiteral("c")}));
        // No quotes here: the square brackets alone have to keep the bar from splitting.
        QCOMPARE(xml::patternAlternatives(QStringLiteral("x[y|z]")), (V {QStringLiteral("x[y|z]")}));
        // The bar stands in a double-quoted string after a single-quoted one, so the reader has to
        // know which quote it is in. The bar after the closing parenthesis does split.
        QCOMPARE(xml::patternAlternatives(QStringLiteral("key('k', \"a|b\")|@*")),
                 (V {QStringLiteral("key('k', \"a|b\")"), QStringLiteral("@*")}));
    }

    // An address is a list of child indexes counted from the document, plus an attribute's name
    // when the caret is on one. An empty path is the document itself and "0" its first top-level
    // node. In "<r>x<a/>y^z</r>" the text x is 0, a is 1 and yz is 2, which gives "0/2".
    void nodeAddresses_data()
    {
        QTest::addColumn<QString>("marked");  // '^' marks the caret
        QTest::addColumn<QString>("path");    // child indexes joined by '/'
        QTest::addColumn<QString>("attribute");
        // The entity's value holds a '>' and the subset ends in "]>", so a scan that stopped at
        // the first '>' would leave the DOCTYPE too early. The row that uses this head still
        // expects the root at "0": neither the declaration nor the DOCTYPE takes an index.
        const char* head = "<?xml version='1.0'?>\n<!DOCTYPE r [<!ENTITY e '>'>]>\n";
        // Text and CDATA that touch count as one node, as in the parsed tree: in
        // "x<![CDATA[y]]>z<a/>" the text is 0 and a is 1. An empty CDATA section between elements
        // takes no index. Top-level white space belongs to the document, and a caret right before
        // a '<' belongs to the tag that starts there. An attribute is named as written, prefix
        // included, while a namespace declaration counts as its element.
        const struct {
            const char* name;
            const char* text;
            const char* path;
            const char* attribute;
        } cases[] = {
            {"declaration is the document", "<?xm^l version='1.0'?><r/>", "", ""},
            {"doctype is the document", "<!DOC^TYPE r><r/>", "", ""},
            {"root start tag", "^<r/>", "0", ""},
            {"top comment before root", "<!--^x--><r/>", "0", ""},
            {"root after top comment", "<!--x-->\n<^r/>", "1", ""},
            {"white space at the top", "<r/>^\n", "", ""},
            {"attribute name", "<r a='1' b^b='2'/>", "0", "bb"},
            {"attribute value with >", "<r a='>^' b='2'/>", "0", "a"},
            {"between attributes", "<r a='1' ^ b='2'/>", "0", ""},
            {"child element", "<r><a/><b^/></r>", "0/1", ""},
            {"text run", "<r>x<a/>y^z</r>", "0/2", ""},
            {"cdata joins its text", "<r>x<![CDATA[y]]>^z<a/></r>", "0/0", ""},
            {"caret on the next tag", "<r>x<![CDATA[y]]>z^<a/></r>", "0/1", ""},
            {"empty cdata makes no node", "<r><a/><![CDATA[]]><b^/></r>", "0/1", ""},
            {"comment in content", "<r>x<!-- ^ -->y</r>", "0/1", ""},
            {"text after comment", "<r>x<!-- -->y^z</r>", "0/2", ""},
            {"processing instruction", "<r><a/><?p ^d?></r>", "0/1", ""},
            {"end tag", "<r><a>t</^a></r>", "0/0", ""},
            {"nested", "<r><a/><b><c/><d^/></b></r>", "0/1/1", ""},
            {"namespace declaration is the element", "<r xmlns:p='^u'/>", "0", ""},
            {"prefixed attribute", "<r xmlns:p='u' p:a^t='1'/>", "0", "p:at"},
            {"multi-byte before caret", "<r>日本<a/>語^x</r>", "0/2", ""},
            {"line breaks count two", "<r>\n<a/>\n<b^/></r>", "0/3", ""},
            {"after the head", "^<r/>", "0", ""},
        };
        for (const auto& c : cases) {
            QString text = QString::fromUtf8(c.text);
            // Compares the contents through QByteArray, since == on the bare pointers would
            // compare addresses. The head adds two line breaks before the caret, so this row also
            // tests the counting of breaks outside the root.
            if (QByteArray(c.name) == "after the head")
                text = QString::fromUtf8(head) + text;
            QTest::newRow(c.name) << text << QString::fromUtf8(c.path)
                                  << QString::fromUtf8(c.attribute);
        }
    }
    void nodeAddresses()
    {
        QFETCH(QString, marked);
        QFETCH(QString, path);
        QFETCH(QString, attribute);
        // Each row holds one '^'. Its index is taken before it is removed, and so becomes the
        // caret's index in the text that is left, counted in UTF-16 units.
        const qsizetype caret = marked.indexOf(QLatin1Char('^'));
        QString text = marked;
        text.remove(caret, 1);
        // SelStart counts a line break as two.
        const qsizetype selStart = caret + text.left(caret).count(QLatin1Char('\n'));
        // The text goes in as UTF-8 while the position stays in UTF-16 units. In the row with 日本
        // and 語 before the caret the position is 10, though 16 bytes come before it, so the
        // scanner has to convert as it goes.
        const editing::NodeAddress a = editing::nodeAddressAt(text.toUtf8(), selStart);
        QStringList got;
        for (qsizetype i : a.path)
            got << QString::number(i);
        QCOMPARE(got.join(QLatin1Char('/')), path);
        QCOMPARE(QString::fromUtf8(a.attribute), attribute);
    }

    // Every address the scanner gives for every caret of a text finds a node of the parsed tree,
    // and the node of an element's start tag is that element.
    void everyCaretFindsItsNode()
    {
        const QString text = QString::fromUtf8(kDocument);
        xml::Document doc;
        // The scanner reads the raw text and the parser builds the tree, and nothing but the
        // address joins them. Both get the same bytes, so a difference in how they count children
        // shows up as a null node below.
        QVERIFY(doc.loadXMLUtf8(text.toUtf8(), xml::ParseMode::Query));
        const QByteArray utf8 = text.toUtf8();
        // The upper end is the length plus one more for each line break, the caret after the last
        // character, and it is included. The loop also asks positions that fall in the middle of a
        // break counted as two.
        for (qsizetype pos = 0; pos <= text.size() + text.count(QLatin1Char('\n')); ++pos) {
            const editing::NodeAddress a = editing::nodeAddressAt(utf8, pos);
            QVERIFY2(xml::nodeAtAddress(doc, a.path, a.attribute) != nullptr,
                     qPrintable(QStringLiteral("caret %1").arg(pos)));
        }
        // One past the '<', so the caret is inside the tag's name. The two line breaks near the
        // top are added to the index in the call below.
        const qsizetype at = text.indexOf(QLatin1String("<p:g")) + 1;
        const editing::NodeAddress a =
            editing::nodeAddressAt(utf8, at + text.left(at).count(QLatin1Char('\n')));
        xmlNode* g = xml::nodeAtAddress(doc, a.path, a.attribute);
        QVERIFY(g && g->type == XML_ELEMENT_NODE);
        // libxml2 keeps the prefix in the node's namespace and not in its name, so p:g is compared
        // as "g".
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(g->name)), QByteArray("g"));
    }

    // The table over imports, modes, unions, explicit and default priorities, a conflict,
    // attributes, text, comments, the document node and nodes no rule takes; for every node
    // and mode its winner is the engine's own pick and the rule a real run applied.
    void tableAgreesWithTheEngineAndTheRun()
    {
        // The import is read from disk and so needs a real file. The main stylesheet is passed as
        // bytes, and main.xsl is never written: its path serves as the base against which
        // "base.xsl" is resolved.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile base(dir.filePath(QStringLiteral("base.xsl")));
        QVERIFY(base.open(QIODevice::WriteOnly));
        base.write(kBase);
        // Closing writes out what is buffered. An open file could still look empty when the import
        // is read.
        base.close();
        const QString xslPath = dir.filePath(QStringLiteral("main.xsl"));

        // The run and the table work on this one parsed document, so nodes[i - 1] below is the
        // node that the run saw at position i.
        const transform::Source source = transform::parseSource(QByteArray(kDocument));
        QVERIFY(source.parsed);
        transform::RunRequest request;
        request.xslUtf8 = QByteArray(kMain);
        request.xslPath = xslPath;
        const transform::RunResult run = transform::runRequest(source, request, nullptr);
        // A run that failed would leave no markers, and their absence reads as "built-in" further
        // down; so the kind of result is checked first.
        QCOMPARE(run.kind, transform::RunResult::Kind::Output);

        QString error;
        // Built from the same bytes and path as the run, so the import is found in the same place.
        // On failure the result is empty and the text in error is shown.
        auto rules = xml::TemplateRules::build(*source.doc, QByteArray(kMain), xslPath, &error);
        QVERIFY2(rules, qPrintable(error));
        // The default mode is the empty string and comes first. The checks below that take
        // modes[0] as the default mode depend on this order.
        QCOMPARE(rules->modes(), (std::vector<QString> {QString(), QStringLiteral("m")}));

        // What the run did: per position, the rule that wrote a marker for that node's id.
        static const QRegularExpression entry(QStringLiteral(R"(\[(\d+):([^|]+)\|([^|]*)\|([^\]]*)\])"));
        // Each entry has the form "[12:ID|{r10:ID}|{r4:ID}]", here for e, with the node's
        // generated id in place of ID. The pattern can use '|' and ']' as ends because the rules
        // write braces and the document's own text holds neither character.
        std::map<int, std::pair<QString, QString>> applied;  // position -> (default, m)
        // Looks for the marker that carries this node's own id, and not just any marker. For r the
        // default mode falls to the built-in rule, which goes on to the children, so that part is
        // full of markers with other ids; taking the first one would give r a child's rule.
        auto ruleIn = [](const QString& part, const QString& id) {
            const QRegularExpression marker(QStringLiteral("\\{(\\w+):%1\\}")
                                                .arg(QRegularExpression::escape(id)));
            const QRegularExpressionMatch m = marker.match(part);
            return m.hasMatch() ? m.captured(1) : QStringLiteral("built-in");
        };
        for (auto it = entry.globalMatch(run.outputText()); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            applied[m.captured(1).toInt()] = {ruleIn(m.captured(3), m.captured(2)),
                                              ruleIn(m.captured(4), m.captured(2))};
        }
        std::vector<xmlNode*> nodes;
        collect(source.doc->handle()->children, nodes);
        // The 19 nodes and the document itself, which the stylesheet writes as position 0. Equal
        // counts show that no entry was missed by the expression, which the pairing of position i
        // with nodes[i - 1] needs.
        QCOMPARE(applied.size(), nodes.size() + 1);

        const std::vector<xml::TemplateRule>& list = rules->rules();
        std::map<QString, std::pair<QString, QString>> byNode;  // a short label -> winners
        for (size_t i = 0; i <= nodes.size(); ++i) {
            // Position 0 is the document. The cast is usual with libxml2, whose xmlDoc starts with
            // the same fields as xmlNode.
            xmlNode* node = i == 0 ? reinterpret_cast<xmlNode*>(source.doc->handle()) : nodes[i - 1];
            const xml::NodeMatches m = rules->matchesFor(node);
            QVERIFY(m.found);
            // Checked in each mode and for each node, including those that the expected table
            // further down leaves out, such as r and a.
            for (const xml::ModeMatches& mm : m.modes)
                QVERIFY2(mm.agrees(), qPrintable(QStringLiteral("node %1 mode '%2'").arg(i).arg(mm.mode)));
            const QString inDefault = ruleName(m, list, QString());
            const QString inM = ruleName(m, list, QStringLiteral("m"));
            // The stylesheet leaves the default part of entry 0 empty, since applying templates to
            // the document in that mode would start the driver again without end. The run
            // therefore has nothing to compare with there.
            if (i > 0)  // the document's own default rule is the driver that makes the run
                QCOMPARE(inDefault, applied[int(i)].first);
            QCOMPARE(inM, applied[int(i)].second);
            // Text and comments are told apart by their content, because their names are empty:
            // the comment " top " becomes its kind, the separating space and then the content,
            // which explains the two spaces in the expected label. Attributes get an '@' at the
            // end.
            QString label = m.kind + QLatin1Char(' ') + m.name;
            if (node->type == XML_TEXT_NODE || node->type == XML_COMMENT_NODE)
                label += QString::fromUtf8(reinterpret_cast<const char*>(node->content));
            if (node->type == XML_ATTRIBUTE_NODE)
                label += QLatin1Char('@');
            // The first node with a label keeps it. "要素 b" is thus the b inside a, and "要素 d" the
            // d that has an x; the later b and d are reached by pointer below.
            if (!byNode.count(label))
                byNode[label] = {inDefault, inM};
        }
        // What each node ought to get, by the rules of precedence and priority.
        const std::map<QString, std::pair<QString, QString>> expected = {
            {QStringLiteral("ドキュメント "), {QStringLiteral("driver"), QStringLiteral("b3")}},
            {QStringLiteral("コメント  top "), {QStringLiteral("built-in"), QStringLiteral("r11")}},
            {QStringLiteral("要素 b"), {QStringLiteral("r2"), QStringLiteral("r4")}},  // a/b first
            {QStringLiteral("属性 x@"), {QStringLiteral("r6"), QStringLiteral("b4")}},
            {QStringLiteral("要素 c"), {QStringLiteral("r3"), QStringLiteral("r5")}},
            {QStringLiteral("要素 d"), {QStringLiteral("r3"), QStringLiteral("r4")}},
            {QStringLiteral("テキスト text here"), {QStringLiteral("r7"), QStringLiteral("built-in")}},
            {QStringLiteral("要素 e"), {QStringLiteral("r10"), QStringLiteral("r4")}},
            {QStringLiteral("要素 p:g"), {QStringLiteral("r8"), QStringLiteral("r4")}},
            {QStringLiteral("要素 f"), {QStringLiteral("b2"), QStringLiteral("r4")}},
            {QStringLiteral("属性 y@"), {QStringLiteral("built-in"), QStringLiteral("b4")}},
            {QStringLiteral("処理命令 pi"), {QStringLiteral("built-in"), QStringLiteral("built-in")}},
            {QStringLiteral("要素 h"), {QStringLiteral("r10"), QStringLiteral("r4")}},  // 1 beats 0
            {QStringLiteral("テキスト plain"), {QStringLiteral("built-in"), QStringLiteral("built-in")}},
        };
        // Goes through the expected labels and not the found ones, so a node without a row here is
        // no failure; it has already been compared with the run above.
        for (const auto& [label, winners] : expected) {
            QVERIFY2(byNode.count(label), qPrintable(label));
            QCOMPARE(byNode[label], winners);
        }

        // The second b: its own rule of the stylesheet beats the import's higher priority;
        // the d without x falls to the built-in rule in the default mode.
        xmlNode* secondB = xmlDocGetRootElement(source.doc->handle())->children->next;
        // This b is a child of r, so a/b does not match it. What remains is r1 with priority 0 and
        // the import's b1 with priority 5, and precedence is compared before priority.
        QCOMPARE(ruleName(rules->matchesFor(secondB), list, QString()), QStringLiteral("r1"));
        // Three steps on from the second b: c, the d with x, the bare d. Two more, past the text,
        // reach e.
        xmlNode* plainD = secondB->next->next->next;
        QCOMPARE(ruleName(rules->matchesFor(plainD), list, QString()), QStringLiteral("built-in"));

        // e: two rules of one precedence and priority; the engine takes the later one.
        xmlNode* e = plainD->next->next;
        const xml::NodeMatches em = rules->matchesFor(e);
        // r9 and the e alternative of r10 both give priority 1, and r10 comes later in the
        // stylesheet. The loser r9 is still listed, as matches[1], and is described as in
        // conflict, while the winner's text adds that it is applied and was the engine's choice.
        QVERIFY(em.modes[0].conflict);
        QCOMPARE(list[size_t(em.modes[0].enginePick)].name, QStringLiteral("r10"));
        QCOMPARE(insight::describeMatch(em.modes[0], list, em.modes[0].matches[1]),
                 QStringLiteral("競合"));
        QCOMPARE(insight::describeMatch(em.modes[0], list, em.modes[0].enginePick),
                 QStringLiteral("適用 競合 エンジンの選択"));

        // Each alternative of a union has its own priority: c by its name, d[@x] by its step.
        xmlNode* c = secondB->next;
        // One template with two alternatives makes two entries in the table. Each has its own
        // pattern and priority, while match keeps the whole attribute as written.
        const xml::NodeMatches cm = rules->matchesFor(c);
        const xml::TemplateRule& cr = list[size_t(cm.modes[0].winner)];
        QCOMPARE(cr.pattern, QStringLiteral("c"));
        QCOMPARE(cr.match, QStringLiteral("c | d[@x]"));
        QCOMPARE(cr.priority, 0.0);
        QVERIFY(!cr.priorityGiven);
        // The node after c is the d with an x. Its alternative has a predicate and so gets 0.5,
        // while c from the same template gets 0.
        const xml::TemplateRule& dr = list[size_t(rules->matchesFor(c->next).modes[0].winner)];
        QCOMPARE(dr.pattern, QStringLiteral("d[@x]"));
        QCOMPARE(dr.priority, 0.5);
        // The import's rule is listed below the stylesheet's own, with its module and line.
        const xml::NodeMatches bAll = rules->matchesFor(secondB);
        // Both rules that take the second b are listed, the winner first, so matches[0] is r1 and
        // matches[1] the import's b1.
        const xml::ModeMatches& bm = bAll.modes[0];
        QCOMPARE(bm.matches.size(), size_t(2));
        const xml::TemplateRule& imported = list[size_t(bm.matches[1])];
        QCOMPARE(imported.name, QStringLiteral("b1"));
        QVERIFY(imported.precedence < list[size_t(bm.matches[0])].precedence);
        QVERIFY(imported.module.endsWith(QLatin1String("base.xsl")));
        QCOMPARE(imported.line, qsizetype(2));
        QCOMPARE(list[size_t(bm.matches[0])].line, qsizetype(8));
        QVERIFY(list[size_t(bm.matches[0])].module.isEmpty());
    }

    // A document that refers to an external entity (twice, between other children) and to an
    // internal one, with attributes its DTD adds: every caret's place is the node the tree
    // holds there, and a node the text does not hold names where it comes from.
    void placesAcrossEntitiesAndDefaults()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile chapter(dir.filePath(QStringLiteral("chap1.xml")));
        QVERIFY(chapter.open(QIODevice::WriteOnly));
        chapter.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<chapter id=\"c1\">\n"
                      "  <title>One</title>\n  <para>text</para>\n</chapter>\n");
        chapter.close();
        const QString xmlPath = dir.filePath(QStringLiteral("book.xml"));
        const QByteArray text = "<?xml version=\"1.0\"?>\n"
                                "<!DOCTYPE book [\n"
                                "<!ENTITY chap1 SYSTEM \"chap1.xml\">\n"
                                "<!ENTITY inl \"<b>x</b>tail\">\n"
                                "<!ENTITY dash \"--\">\n"
                                "<!ENTITY none \"\">\n"
                                "<!ATTLIST book lang CDATA \"ja\">\n"
                                "<!ATTLIST p role CDATA \"normal\">\n"
                                "]>\n"
                                "<book>\n"
                                "  <intro>a&dash;b&amp;c</intro>\n"
                                "  &chap1;\n"
                                "  <after>b &inl; c<p/><p role=\"given\"/></after>\n"
                                "  &chap1;<last/>\n"
                                "  <twice>&inl;&inl;<z/>&dash;</twice>&none;<end/>\n"
                                "</book>\n";
        const transform::Source source = transform::parseSource(text, xmlPath);
        QVERIFY(source.parsed);
        const xml::Document& doc = *source.doc;

        struct Case {
            const char* at;      // the caret goes on the first byte of the first match...
            int nth;             // ...or of the nth one
            const char* labels;  // the nodes the place stands for, the preferred one in []
            const char* origin;  // of the preferred one: "", "entity chap1 3", "entity inl", "dtd"
            const char* text;    // a text node's content
        };
        // What a reference stands for depends on its neighbours, since touching text becomes one
        // node. "&inl;" brings in b and "tail": before " c" the tail joins that text and makes
        // "tail c", so the place is b alone, but before <z/> it stays a node of its own and is
        // listed too. The chapter's last line break does the same, joining the white space after
        // the first reference and standing alone before <last/>. A p with its role written out has
        // no attribute to add.
        const Case cases[] = {
            {"<book", 1, "[要素 book]|属性 lang", "", ""},
            {"<intro", 1, "[要素 intro]", "", ""},
            {">a&dash;", 1, "[テキスト]", "", "a--b&c"},
            {"&dash;", 1, "[テキスト]", "entity dash", "a--b&c"},
            {"&chap1;", 1, "[要素 chapter]", "entity chap1 3", ""},
            {"<after", 1, "[要素 after]", "", ""},
            {"&inl;", 1, "[要素 b]", "entity inl", ""},
            {" c<p", 1, "[テキスト]", "", "tail c"},
            {"<p/>", 1, "[要素 p]|属性 role", "", ""},
            {"<p role", 1, "[要素 p]", "", ""},
            {"&chap1;", 2, "[要素 chapter]|テキスト", "entity chap1 3", ""},  // its own last line break
            {"<last", 1, "[要素 last]", "", ""},
            {"&inl;", 3, "[要素 b]|テキスト", "entity inl", ""},  // "tail" meets no text after
            {"<z", 1, "[要素 z]", "", ""},
            {"&dash;", 2, "[テキスト]", "entity dash", "--"},
            {"<end", 1, "[要素 end]", "", ""},
        };
        for (const Case& c : cases) {
            // Starts at -1 so that the first search begins at 0, and each later one begins one
            // past the last match.
            qsizetype at = -1;
            for (int k = 0; k < c.nth; ++k)
                at = text.indexOf(c.at, at + 1);
            QVERIFY(at >= 0);
            // This call takes a byte offset, with a line break as one, unlike nodeAddressAt.
            // Adding one moves past the first character of the match: into the tag for '<', into
            // the reference for '&', and onto the text for ">a".
            const editing::NodeAddress address = editing::nodeAddressAtByte(text, at + 1);
            const xml::NodePlace place = xml::placeAtAddress(doc, address);
            QStringList labels;
            for (size_t i = 0; i < place.nodes.size(); ++i) {
                const QString label = xml::nodeLabel(place.nodes[i]);
                labels << (i == place.preferred ? QLatin1Char('[') + label + QLatin1Char(']') : label);
            }
            QCOMPARE(labels.join(QLatin1Char('|')), QString::fromUtf8(c.labels));
            // Origins run in step with nodes, so one index serves both. A line is added only when
            // above 0: chap1, read from a file, gives "entity chap1 3", while the internal inl
            // gives just "entity inl".
            const xml::NodeOrigin& o = place.origins[place.preferred];
            QString origin;
            if (o.kind == xml::NodeOrigin::Kind::Entity)
                origin = QStringLiteral("entity ") + o.entity
                    + (o.line > 0 ? QStringLiteral(" %1").arg(o.line) : QString());
            else if (o.kind == xml::NodeOrigin::Kind::DtdDefault)
                origin = QStringLiteral("dtd");
            QCOMPARE(origin, QString::fromUtf8(c.origin));
            // Canonical paths are compared because the temporary directory may be reached through
            // a symbolic link, which would make two spellings of one file differ.
            if (o.kind == xml::NodeOrigin::Kind::Entity && o.entity == QLatin1String("chap1"))
                QCOMPARE(QFileInfo(o.file).canonicalFilePath(), QFileInfo(chapter).canonicalFilePath());
            else
                QVERIFY(o.file.isEmpty());
            xmlNode* n = place.nodes[place.preferred];
            // An empty expectation skips this, since the preferred node is then an element and has
            // no content string.
            if (*c.text)
                QCOMPARE(QByteArray(reinterpret_cast<const char*>(n->content)), QByteArray(c.text));
        }
        // The attribute the DTD adds names its declaration's place.
        const editing::NodeAddress onBook = editing::nodeAddressAtByte(text, text.indexOf("<book") + 1);
        const xml::NodePlace book = xml::placeAtAddress(doc, onBook);
        // Index 1 is the lang attribute, after the element itself at 0, which is the order of the
        // labels "[要素 book]|属性 lang".
        QCOMPARE(book.origins[1].kind, xml::NodeOrigin::Kind::DtdDefault);

        // A reference that brings in nothing stands for no node.
        const editing::NodeAddress onNone = editing::nodeAddressAtByte(text, text.indexOf("&none;") + 1);
        // With no nodes the preferred index points at nothing, so a caller has to test for an
        // empty place before using it.
        QVERIFY(xml::placeAtAddress(doc, onNone).nodes.empty());

        // Asked as the dock asks: the chapter's rules, and the DTD's attribute as a choice.
        const QByteArray xsl = "<xsl:stylesheet version='1.0' "
                               "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                               "<xsl:template match='chapter'/><xsl:template match='@lang'/>"
                               "</xsl:stylesheet>";
        // The -1 leaves the choice among the place's nodes open, and the chapter element is
        // answered for, not the white space around it. The path goes along so that the entity can
        // be loaded again.
        insight::RulesAnswer a = insight::rulesForNode(
            text, 0, xsl, QString(), editing::nodeAddressAtByte(text, text.indexOf("&chap1;") + 2),
            -1, xmlPath);
        QVERIFY2(a.ok, qPrintable(a.error));
        QCOMPARE(a.node.name, QStringLiteral("chapter"));
        QCOMPARE(a.origin.line, qsizetype(3));
        QCOMPARE(a.rules[size_t(a.node.modes[0].winner)].pattern, QStringLiteral("chapter"));
        QVERIFY(a.node.modes[0].agrees());
        a = insight::rulesForNode(text, 0, xsl, QString(), onNone, -1, xmlPath);
        // An empty reference is answered with an error that names the entity, and not with an
        // empty match.
        QCOMPARE(a.error, QStringLiteral("参照 &none; が持ち込むノードはありません。"));
        // The same place as the book element, but with choice 1, its second node. The answer is
        // then about the added attribute, and choices still lists both.
        a = insight::rulesForNode(text, 0, xsl, QString(), onBook, 1, xmlPath);
        QVERIFY2(a.ok, qPrintable(a.error));
        QCOMPARE(a.chosen, 1);
        QCOMPARE(a.node.kind + a.node.name, QStringLiteral("属性lang"));
        QCOMPARE(a.origin.kind, xml::NodeOrigin::Kind::DtdDefault);
        QCOMPARE(a.rules[size_t(a.node.modes[0].winner)].pattern, QStringLiteral("@lang"));
        QCOMPARE(a.choices.size(), size_t(2));
        QCOMPARE(a.choices[0].label, QStringLiteral("要素 book"));
        // An empty file means that the declaration is in the text asked about, so the line is
        // counted there.
        QVERIFY(a.origin.file.isEmpty());
        QCOMPARE(a.origin.line, qsizetype(7));  // its ATTLIST in the pane's DOCTYPE
        insight::forgetRuleContext();

        // A default from an external DTD names the file and line of its declaration, here in a
        // module the DTD brings in.
        QFile dtd(dir.filePath(QStringLiteral("r.dtd")));
        QVERIFY(dtd.open(QIODevice::WriteOnly));
        dtd.write("<!ELEMENT r EMPTY>\n<!ATTLIST rr kind CDATA 'y'>\n<!ENTITY % mod SYSTEM \"r.mod\">\n%mod;\n");
        dtd.close();
        QFile module(dir.filePath(QStringLiteral("r.mod")));
        QVERIFY(module.open(QIODevice::WriteOnly));
        module.write("<!-- attributes -->\n\n<!ATTLIST r kind CDATA 'x'>\n");
        module.close();
        const QByteArray withDtd = "<!DOCTYPE r SYSTEM \"r.dtd\">\n<r/>";
        // Nothing but the element is written in this text, so choice 1 has to be the attribute
        // that comes from the DTD.
        a = insight::rulesForNode(withDtd, 0, xsl, QString(),
                                  editing::nodeAddressAtByte(withDtd, withDtd.indexOf("<r") + 1), 1,
                                  xmlPath);
        QVERIFY2(a.ok, qPrintable(a.error));
        QCOMPARE(a.node.kind + a.node.name, QStringLiteral("属性kind"));
        QCOMPARE(a.origin.kind, xml::NodeOrigin::Kind::DtdDefault);
        QCOMPARE(QFileInfo(a.origin.file).canonicalFilePath(), QFileInfo(module).canonicalFilePath());
        QCOMPARE(a.origin.line, qsizetype(3));
        insight::forgetRuleContext();

        // Every caret but the empty reference's finds a node, from the marks of an index as
        // from the start.
        const editing::CaretIndex index = editing::CaretIndex::build(text, 16);
        for (qsizetype pos = 0; pos < text.size(); ++pos) {
            const editing::NodeAddress plain = editing::nodeAddressAtByte(text, pos);
            QVERIFY2(index.addressAt(text, pos) == plain, qPrintable(QStringLiteral("caret %1").arg(pos)));
            QVERIFY2(plain.entity == "none" || !xml::placeAtAddress(doc, plain).nodes.empty(),
                     qPrintable(QStringLiteral("caret %1").arg(pos)));
        }
    }

    // A key() pattern takes the nodes its key table holds, as a run applies it: the table is
    // made for the kept context's document on the first question.
    void keyPatternsMatchAsInARun()
    {
        // The four children cover one case each: an a that is not the key asked for, the a with id
        // y that both the key pattern and match='a' take, a b whose ref is in the table, and a b
        // whose ref is not.
        const QByteArray xml = "<r><a id='x'/><a id='y'/><b ref='x'/><b ref='z'/></r>";
        const QByteArray xsl = "<xsl:stylesheet version='1.0' "
                               "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                               "<xsl:output method='text'/>"
                               "<xsl:key name='k' match='a' use='@id'/>"
                               "<xsl:template match='/'><xsl:apply-templates select='r/*'/></xsl:template>"
                               "<xsl:template match=\"key('k', 'y')\" name='byKey'>byKey,</xsl:template>"
                               "<xsl:template match='a' name='plain'>plain,</xsl:template>"
                               "<xsl:template match=\"b[key('k', @ref)]\" name='refers'>refers,</xsl:template>"
                               "</xsl:stylesheet>";
        transform::RunRequest request;
        request.xslUtf8 = xsl;
        const transform::RunResult run =
            transform::runRequest(transform::parseSource(xml), request, nullptr);
        // The second a goes to byKey because a key() pattern has default priority 0.5 and the name
        // a has 0. The last b meets no rule, and the built-in one writes nothing for an empty
        // element, so the output ends after three names.
        QCOMPARE(run.outputText(), QStringLiteral("plain,byKey,refers,"));
        QStringList winners;
        for (const char* at : {"<a id='x'", "<a id='y'", "<b ref='x'", "<b ref='z'"}) {
            // Asked one node at a time in document order, the order in which the run visited them,
            // so that the joined names can be compared with its output.
            const insight::RulesAnswer a = insight::rulesForNode(
                xml, 0, xsl, QString(), editing::nodeAddressAtByte(xml, xml.indexOf(at) + 1));
            QVERIFY2(a.ok, qPrintable(a.error));
            QVERIFY(a.node.modes[0].agrees());
            if (a.node.modes[0].winner >= 0)  // the second b falls to the built-in rule
                winners << a.rules[size_t(a.node.modes[0].winner)].name + QLatin1Char(',');
            // True after the first question alone, when one name has been collected. That is the
            // question that makes the context, and with it the key tables.
            if (winners.size() == 1)
                QVERIFY(a.keyTablesMs >= 0);  // made with the context
        }
        // Each name was added with a comma, as the templates write it, so the list is joined with
        // nothing between.
        QCOMPARE(winners.join(QString()), run.outputText());
        insight::forgetRuleContext();
    }

    // The marks of an index give every caret of a bigger text the address a pass from the
    // start gives.
    void indexAgreesWithAPassFromTheStart()
    {
        const QByteArray text = QByteArray(kDocument);
        // The expected address comes from a pass over the text and not from fixed values, so this
        // holds the two ways of reading to each other; what the addresses ought to be is checked
        // in nodeAddresses. The caret after the last byte is included.
        for (qsizetype every : {1, 7, 64}) {
            const editing::CaretIndex index = editing::CaretIndex::build(text, every);
            for (qsizetype pos = 0; pos <= text.size(); ++pos)
                QVERIFY2(index.addressAt(text, pos) == editing::nodeAddressAtByte(text, pos),
                         qPrintable(QStringLiteral("every %1, caret %2").arg(every).arg(pos)));
        }
    }

    // Asked on the worker as the dock asks: the caret's node, the context kept for the next
    // question and made afresh when the stylesheet changes.
    void askedOnTheWorker()
    {
        const QString xml = QStringLiteral("<r><a x='1'/>text</r>");
        const QByteArray xsl = "<xsl:stylesheet version='1.0' "
                               "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                               "<xsl:template match='@x|a'/></xsl:stylesheet>";
        // The first x in the text is the attribute's name, at index 6; the one in "text" comes
        // later. The text has no line break, so an index can be passed as the caret without adding
        // to it.
        const qsizetype onX = xml.indexOf(QLatin1Char('x'));
        auto ask = [&](qsizetype caret, const QByteArray& sheet) {
            return insight::rulesForNode(xml.toUtf8(), 0, sheet, QString(),
                                         editing::nodeAddressAt(xml.toUtf8(), caret));
        };
        // The first question makes the context, so a time of 0 or more is reported. The rule found
        // is the alternative "@x" and not the whole "@x|a".
        insight::RulesAnswer a = ask(onX, xsl);
        QVERIFY2(a.ok, qPrintable(a.error));
        QVERIFY(a.contextMs >= 0);
        QCOMPARE(a.node.kind, QStringLiteral("属性"));
        QCOMPARE(a.rules[size_t(a.node.modes[0].winner)].pattern, QStringLiteral("@x"));
        a = ask(xml.indexOf(QLatin1String("text")), xsl);
        // A time of -1 marks a question answered from the kept context. It can be kept because the
        // text and the stylesheet are the same and only the caret has moved.
        QCOMPARE(a.contextMs, -1.0);  // the kept one
        QCOMPARE(a.node.kind, QStringLiteral("テキスト"));
        QCOMPARE(a.node.modes[0].winner, -1);  // built-in
        // The changed stylesheet matches a and no longer @x. A stale context would still find the
        // rule for @x, so the winner of -1 shows, together with the time, that the table was built
        // anew.
        a = ask(onX, QByteArray(xsl).replace("@x|a", "a"));
        QVERIFY(a.contextMs >= 0);
        QCOMPARE(a.node.modes[0].winner, -1);
        // A stylesheet cut off in its first tag must give an error while a context from a good one
        // is still kept. Only the beginning of the message is compared.
        a = ask(onX, "<xsl:stylesheet");
        QVERIFY(!a.ok);
        QVERIFY(a.error.startsWith(QStringLiteral("XSLが読み込めません。")));
        insight::forgetRuleContext();
    }
};

// Makes a main with QCoreApplication, so the tests run without a display. The moc file has to be
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(InsightRulesTest)
#include "test_insight_rules.moc"
