// Ctrl+G with a stylesheet that emits 100,000 xsl:message lines, with the messages panel open
// and hidden, interleaved repetition by repetition. Rows: "messages\t<panel>\t<seconds>".
//
//   tolvane_bench_messages [reps=R] [count=N]

#include "gui/main/Application.h"
#include "gui/main/MessagePanel.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    setUpApplication(app);
    int reps = 7;
    int count = 100000;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QLatin1String("reps=")))
            reps = a.mid(5).toInt();
        else if (a.startsWith(QLatin1String("count=")))
            count = a.mid(6).toInt();
    }
    frmMain w;
    w.show();
    QString xml = QStringLiteral("<r>");
    for (int i = 0; i < count; ++i)
        xml += QStringLiteral("<a>%1</a>").arg(i);
    xml += QStringLiteral("</r>");
    w.txtXML->setText(xml);
    w.txtXSL->setText(QStringLiteral(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:for-each select=\"r/a\">"
        "<xsl:message>message <xsl:value-of select=\".\"/></xsl:message></xsl:for-each>"
        "done</xsl:template></xsl:stylesheet>"));
    std::vector<double> shown, hidden;
    for (int r = 0; r < reps + 1; ++r) {
        for (bool open : {true, false}) {
            w.dockMessages->setVisible(open);
            QApplication::processEvents();
            QElapsedTimer t;
            t.start();
            w.mnuTranslate_Click();
            QApplication::processEvents();  // the view lays out and paints its rows
            const double s = t.nsecsElapsed() / 1e9;
            if (r > 0)  // the first round warms up
                (open ? shown : hidden).push_back(s);
        }
    }
    w.mblnXMLChanged = w.mblnXSLChanged = false;
    std::printf("messages\tshown\t%.4f\nmessages\thidden\t%.4f\nmessages\tratio\t%.3f\n",
                median(shown), median(hidden), median(shown) / median(hidden));
    return 0;
}
