// "Which template rules take this node" on a big document: a 200-rule stylesheet, the dock
// asked at a few carets once its context exists, and the first question of a stylesheet with a
// key() pattern (which builds the key table) apart. The floor is the engine's own look-up of
// the winner (xsltGetTemplate in every mode) on the same kept context.
#include "frmMainTestAccess.h"
#include "modes.h"
#include "program.h"

#include "core/insight/RulesForNode.h"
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
        if (withKey && i == 199)
            match = QStringLiteral("key('byId', 'item0')");
        s += QStringLiteral("<xsl:template match=\"%1\"%2%3/>\n")
                 .arg(match,
                      i % 5 == 0 ? QStringLiteral(" mode=\"m%1\"").arg(i % 4) : QString(),
                      i % 9 == 0 ? QStringLiteral(" priority=\"%1\"").arg(i % 3) : QString());
    }
    return s + QStringLiteral("</xsl:stylesheet>\n");
}

}  // namespace

int modeRules(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 50);
    const int reps = a.num("reps", 5);
    const std::string path = dataFile(a.str("data"), mb);
    Program p(argc, argv);
    frmMain& w = *p.w;
    controls(w).txtXML->setText(readText(path));
    settle();
    const QString text = controls(w).txtXML->text();
    // Carets: the last item's start tag, an attribute of it, a text near the end, the first
    // element.
    const qsizetype lastItem = text.lastIndexOf(QLatin1String("<item ")) + 1;
    const qsizetype carets[] = {lastItem, text.indexOf(QLatin1String("id="), lastItem),
                                text.lastIndexOf(QLatin1String("<text>")) + 7, 1};
    RulesDock& dock = *controls(w).dockRules;
    Samples context, answer, match, keyFirst, keySecond, locate;
    for (int r = 0; r < reps; ++r) {
        controls(w).txtXSL->setText(twoHundredRules(false));
        dock.panesChanged();
        awaitBackground();
        controls(w).txtXML->setSelStart(carets[0]);
        auto t0 = Clock::now();
        dock.showRulesAtCaret();
        context.add(msSince(t0));
        if (!dock.model()->answer().ok)
            fail("the dock gave no answer: " + dock.heading()->text().toStdString());
        for (qsizetype caret : carets) {
            controls(w).txtXML->setSelStart(caret);
            t0 = Clock::now();
            dock.showRulesAtCaret();
            answer.add(msSince(t0));
            match.add(dock.model()->answer().matchMs);
            if (dock.model()->answer().contextMs >= 0)
                fail("the context was made again");
        }
        const QByteArray utf8 = controls(w).txtXML->textUtf8();
        t0 = Clock::now();
        editing::nodeAddressAt(utf8, carets[0]);
        locate.add(msSince(t0));

        controls(w).txtXSL->setText(twoHundredRules(true));
        dock.panesChanged();
        awaitBackground();
        controls(w).txtXML->setSelStart(carets[0]);
        t0 = Clock::now();
        dock.showRulesAtCaret();
        keyFirst.add(msSince(t0));
        t0 = Clock::now();
        dock.showRulesAtCaret();
        keySecond.add(msSince(t0));
    }
    row("rules", "answer", mb, "reps", reps);
    row("rules", "context", mb, "product_ms", context.median());
    row("rules", "answer", mb, "product_ms", answer.median());
    row("rules", "answer", mb, "max_ms", answer.worst());
    row("rules", "answer", mb, "match_ms", match.median());
    row("rules", "answer", mb, "locate_ms", locate.median());
    row("rules", "key_first", mb, "product_ms", keyFirst.median());
    row("rules", "key_second", mb, "product_ms", keySecond.median());
    progress("rules %d MB: context %.1f, answer %.1f (max %.1f; match %.2f, caret scan %.1f), "
             "key() first %.1f then %.1f ms",
             mb, context.median(), answer.median(), answer.worst(), match.median(), locate.median(),
             keyFirst.median(), keySecond.median());
    std::_Exit(0);
}
