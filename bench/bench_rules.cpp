// "Which template rules take this node" on a big document: a 200-rule stylesheet, the dock
// asked at carets spread over the text once its context exists, and the first question of a
// stylesheet with a key() pattern (which builds the key table) apart.
#include "frmMainTestAccess.h"
#include "modes.h"
#include "program.h"

#include "core/insight/RulesForNode.h"
#include "core/text/NodeAddress.h"
#include "core/transform/TransformRunner.h"
#include "gui/insight/RulesDock.h"
#include "gui/panes/TextPane.h"

#include <QLabel>

using namespace bench;

namespace {

// 200 rules over the document's names: plain names, steps, predicates, attributes, text,
// unions, explicit priorities and four modes.
QString twoHundredRules(bool withKey)
{
    const char* names[] = {"item", "name", "description", "text", "parlist", "listitem",
                           "person", "emailaddress", "open_auction", "bidder", "seller",
                           "itemref", "category", "location", "quantity", "payment",
                           "shipping", "incategory", "mailbox", "mail", "from", "to", "date",
                           "keyword", "bold", "emph", "profile", "interest", "watch", "price"};
    const int n = int(sizeof names / sizeof *names);
    QString s = QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                               "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n");
    if (withKey)
        s += QStringLiteral("<xsl:key name=\"byId\" match=\"item\" use=\"@id\"/>\n");
    for (int i = 0; i < 200; ++i) {
        const QString a = QString::fromLatin1(names[i % n]);
        // With 30 names, the two indices differ by 6i + 3, which is odd and so never a multiple of
        // 30: a and b are never the same name. As 7 shares no factor with 30, b still passes
        // through the whole list. For i = 1 they are name and seller, and case 1 gives
        // seller/name.
        const QString b = QString::fromLatin1(names[(i * 7 + 3) % n]);
        QString match;
        switch (i % 8) {
        case 0: match = a; break;
        case 1: match = b + QLatin1Char('/') + a; break;
        case 2: match = a + QStringLiteral("[@id]"); break;
        case 3: match = QStringLiteral("@") + (i % 16 == 3 ? QStringLiteral("id") : QStringLiteral("*")); break;
        case 4: match = QStringLiteral("text()[contains(., 'x%1')]").arg(i); break;
        case 5: match = a + QStringLiteral(" | ") + b + QStringLiteral("[1]"); break;
        case 6: match = QStringLiteral("*[starts-with(name(), '%1')]").arg(a.left(2)); break;
        default: match = QStringLiteral("//") + a; break;
        }
        // Rule 199 would have been a // pattern (199 % 8 is 7) and gets neither a mode nor a
        // priority, so the key() pattern takes its place in the default mode and the count stays
        // at 200.
        if (withKey && i == 199)
            match = QStringLiteral("key('byId', 'item0')");
        // An attribute that does not apply is an empty string and leaves nothing in the tag. One
        // rule in five gets a mode: i = 15 gives m3, i = 20 gives m0.
        s += QStringLiteral("<xsl:template match=\"%1\"%2%3/>\n")
                 .arg(match,
                      i % 5 == 0 ? QStringLiteral(" mode=\"m%1\"").arg(i % 4) : QString(),
                      i % 9 == 0 ? QStringLiteral(" priority=\"%1\"").arg(i % 3) : QString());
    }
    return s + QStringLiteral("</xsl:stylesheet>\n");
}

}  // namespace

// Each repetition asks the dock with the plain stylesheet at every caret, then twice with the
// key() one. The document is loaded once, before the loop; only the stylesheet is set anew, so
// that the first question after it pays for the context and the later ones do not.
int modeRules(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 50);
    const int reps = a.num("reps", 5);
    const int nodes = a.num("nodes", 32);
    const std::string path = dataFile(a.str("data"), mb);
    Program p(argc, argv);
    frmMain& w = *p.w;
    controls(w).txtXML->setText(readText(path));
    settle();
    TextPane& xml = *controls(w).txtXML;
    // The carets are UTF-16 offsets into this text. They hold for the whole run because the
    // document pane's text is not replaced after this point.
    const QString text = xml.text();
    // Carets spread over the whole text, in turn on a start tag, an attribute and a text, so
    // that some are near its end (the farthest from the start of the markup).
    std::vector<qsizetype> carets;
    for (int k = 0; k < nodes; ++k) {
        // Dividing by nodes + 1 keeps the starting points off both ends: with 32 nodes they lie at
        // 1/33 to 32/33 of the text.
        const qsizetype from = text.size() * (k + 1) / (nodes + 1);
        qsizetype at = text.indexOf(QLatin1Char('<'), from);
        // End tags, comments, CDATA sections and declarations are passed over. Looking at at + 1
        // relies on well-formed markup, where a '<' is never the last character.
        while (at >= 0 && (text.at(at + 1) == u'/' || text.at(at + 1) == u'!'))
            at = text.indexOf(QLatin1Char('<'), at + 1);
        // No start tag follows this point, so there may be fewer carets than nodes asked for. The
        // loop below needs at least one, for front() and back().
        if (at < 0)
            continue;
        if (k % 3 == 1) {
            // The first '=' counts only if it comes before the tag's '>'; otherwise it belongs to
            // something later and the caret goes to the element name. In <item id="item0"> the '='
            // is at offset 8, so the caret is at 7, inside the name id.
            const qsizetype eq = text.indexOf(QLatin1Char('='), at);
            const qsizetype gt = text.indexOf(QLatin1Char('>'), at);
            at = eq >= 0 && eq < gt ? eq - 1 : at + 1;
        } else if (k % 3 == 2) {
            // Just behind the '>' is a text if no '<' follows at once, and the white space of an
            // indented document counts as one. In <name>Abc the caret lands before the A.
            const qsizetype gt = text.indexOf(QLatin1Char('>'), at);
            at = gt + 1 < text.size() && text.at(gt + 1) != u'<' ? gt + 1 : at + 1;
        } else {
            at += 1;
        }
        carets.push_back(at);
    }
    RulesDock& dock = *controls(w).dockRules;
    Samples context, answer, match, locate, copy, fullScan, keyFirstMatch, keyThenMatch, keyContext,
        keyTables, keyContextAnswer, keyAnswer, marks, formerSide;
    for (int r = 0; r < reps; ++r) {
        controls(w).txtXSL->setText(twoHundredRules(false));
        dock.panesChanged();
        // The wait comes before the clock starts, so that work set off by the new stylesheet does
        // not count as part of the first question.
        awaitBackground();
        xml.setSelStart(carets.back());
        auto t0 = Clock::now();
        dock.showRulesAtCaret();
        // This time holds the making of the context and one whole answer, at the last caret.
        context.add(msSince(t0));
        if (!dock.model()->answer().ok)
            fail("the dock gave no answer: " + dock.heading()->text().toStdString());
        const QByteArray view = xml.utf8View();
        t0 = Clock::now();
        // One index serves all the carets of the repetition, as the text does not change between
        // them. It is built from the same view that addressAt is given below.
        const editing::CaretIndex index = editing::CaretIndex::build(view);
        marks.add(msSince(t0));
        for (qsizetype caret : carets) {
            xml.setSelStart(caret);
            t0 = Clock::now();
            dock.showRulesAtCaret();
            answer.add(msSince(t0));
            if (!dock.model()->answer().ok)
                fail("the dock gave no answer: " + dock.heading()->text().toStdString());
            match.add(dock.model()->answer().matchMs);
            // A context time of 0 or more means that this question made the context. Its cost
            // would then be hidden in the answer times, so the run stops.
            if (dock.model()->answer().contextMs >= 0)
                fail("the context was made again");
            // The parts of the answer on this side, apart.
            const qsizetype byte = xml.toBytes(caret);
            // The index and the scan below take byte offsets, while the caret counts UTF-16 units;
            // the two part ways at the first non-ASCII character.
            t0 = Clock::now();
            index.addressAt(view, byte);
            locate.add(msSince(t0));
            // Right after, what the same caret cost this side before the marks: the text's copy
            // and a pass from its start to the caret.
            t0 = Clock::now();
            {
                // The inner block ends the copy's life before formerSide is read, so that total
                // also includes freeing it. The clock t1 takes the scan alone.
                const QByteArray copied = xml.textUtf8();
                copy.add(msSince(t0));
                const auto t1 = Clock::now();
                editing::nodeAddressAtByte(copied, byte);
                fullScan.add(msSince(t1));
            }
            formerSide.add(msSince(t0));
        }

        // A key() pattern: its key table is made by the first question after the context.
        controls(w).txtXSL->setText(twoHundredRules(true));
        dock.panesChanged();
        awaitBackground();
        xml.setSelStart(carets.front());
        t0 = Clock::now();
        dock.showRulesAtCaret();
        keyContextAnswer.add(msSince(t0));
        // The context time includes the key tables, and both are part of keyContextAnswer; adding
        // the three together would count the same work more than once.
        keyContext.add(dock.model()->answer().contextMs);
        keyTables.add(dock.model()->answer().keyTablesMs);
        keyFirstMatch.add(dock.model()->answer().matchMs);
        if (dock.model()->answer().keyTablesMs < 0)
            fail("no key table was made");
        // The second question goes to the other end of the text with the context and key table
        // already there, which leaves the cost of a key() pattern once it is warm.
        xml.setSelStart(carets.back());
        t0 = Clock::now();
        dock.showRulesAtCaret();
        keyAnswer.add(msSince(t0));
        keyThenMatch.add(dock.model()->answer().matchMs);
    }
    row("rules", "answer", mb, "reps", reps);
    // This is the number of timed answers, carets times repetitions: 160 for 32 carets and 5
    // repetitions.
    row("rules", "answer", mb, "nodes", double(answer.values.size()));
    row("rules", "context", mb, "product_ms", context.median());
    row("rules", "answer", mb, "product_ms", answer.median());
    row("rules", "answer", mb, "max_ms", answer.worst());
    row("rules", "answer", mb, "match_ms", match.median());
    row("rules", "answer", mb, "match_max_ms", match.worst());
    row("rules", "answer", mb, "locate_ms", locate.median());
    row("rules", "answer", mb, "locate_max_ms", locate.worst());
    row("rules", "answer", mb, "copy_ms", copy.median());
    row("rules", "answer", mb, "former_side_ms", formerSide.median());
    row("rules", "answer", mb, "former_side_max_ms", formerSide.worst());
    row("rules", "marks", mb, "product_ms", marks.median());
    row("rules", "answer", mb, "full_scan_ms", fullScan.median());
    // The key_first and key_second rows have one sample per repetition, so their medians rest on
    // far fewer values than those of the answer rows.
    row("rules", "key_first", mb, "product_ms", keyContextAnswer.median());
    row("rules", "key_first", mb, "context_ms", keyContext.median());
    row("rules", "key_first", mb, "key_tables_ms", keyTables.median());
    row("rules", "key_first", mb, "match_ms", keyFirstMatch.median());
    row("rules", "key_second", mb, "product_ms", keyAnswer.median());
    row("rules", "key_second", mb, "match_ms", keyThenMatch.median());
    progress("rules %d MB, %zu answers: context %.1f, answer %.2f (max %.2f; match %.2f, max "
             "%.2f; caret %.3f, max %.3f); the caret marks once per text %.1f; before them, this side's copy %.1f "
             "and pass from the start %.1f, together %.1f (max %.1f); "
             "key(): first answer %.1f (context %.1f, of it the key tables %.1f; match %.2f), "
             "then %.2f (match %.2f) ms",
             mb, answer.values.size(), context.median(), answer.median(), answer.worst(),
             match.median(), match.worst(), locate.median(), locate.worst(), marks.median(),
             copy.median(), fullScan.median(), formerSide.median(), formerSide.worst(),
             keyContextAnswer.median(), keyContext.median(), keyTables.median(), keyFirstMatch.median(), keyAnswer.median(),
             keyThenMatch.median());
    // Leaves without running destructors or flushing stdio, so the window is not torn down. The
    // rows are already out because row() and progress() flush after each line.
    std::_Exit(0);
}
