// `tolvane_bench messages reps=R [count=N]`: Ctrl+G with a stylesheet that emits N (100,000)
// xsl:message lines, the messages panel open and hidden, interleaved repetition by repetition;
// the ratio of each pair is set against the panel's budget.

#include "frmMainTestAccess.h"
#include "modes.h"
#include "program.h"

#include "gui/main/MessagePanel.h"
#include "gui/panes/TextPane.h"

#include <QStandardPaths>

using namespace bench;

int modeMessages(int argc, char** argv, const Args& a)
{
    const int reps = a.num("reps", 7);
    const int count = a.num("count", 100000);
    // Showing and hiding the panel is remembered: not in the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    Program p(argc, argv);
    frmMain& w = *p.w;
    QString xml = QStringLiteral("<r>");
    for (int i = 0; i < count; ++i)
        xml += QStringLiteral("<a>%1</a>").arg(i);
    xml += QStringLiteral("</r>");
    controls(w).txtXML->setText(xml);
    controls(w).txtXSL->setText(QStringLiteral(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:for-each select=\"r/a\">"
        "<xsl:message>message <xsl:value-of select=\".\"/></xsl:message></xsl:for-each>"
        "done</xsl:template></xsl:stylesheet>"));
    settle();
    Samples shown, hidden, ratios;
    for (int r = 0; r <= reps; ++r) {  // the first round warms up
        double ms[2] = {0, 0};
        for (const bool open : {true, false}) {
            controls(w).dockMessages->setVisible(open);
            settle();
            const auto t0 = Clock::now();
            w.mnuTranslate_Click();
            settle();  // the view lays out and paints its rows
            ms[open] = msSince(t0);
            awaitBackground();
        }
        p.checkNoMessage("Ctrl+G with messages");
        if (controls(w).dockMessages->model()->rowCount() == 0)
            fail("the messages panel stayed empty");
        if (r == 0)
            continue;
        shown.add(ms[1]);
        hidden.add(ms[0]);
        ratios.add(ms[1] / ms[0]);
        progress("messages %d: shown %.0f ms, hidden %.0f ms", r, ms[1], ms[0]);
    }
    w.mblnXMLChanged = w.mblnXSLChanged = false;
    const std::string name = std::to_string(count);
    row("messages", name, 0, "reps", reps);
    row("messages", name, 0, "shown_ms", shown.median());
    row("messages", name, 0, "hidden_ms", hidden.median());
    row("messages", name, 0, "pair_ratio", ratios.median());
    return 0;
}
