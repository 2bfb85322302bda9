// `tolvane_bench preview data=DIR xsldir=DIR size=MB reps=N`: Ctrl+G until the text view is
// filled, and Ctrl+G until the preview's page has loaded, through the real windows; with
// stall=1 also the longest pause of the main window's event loop while the page loads.

#include "common.h"

#include "frmMainTestAccess.h"
#include "gui/main/Application.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"
#include "gui/result/ResultPreview.h"
#include "gui/result/frmDebug.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>

#include <malloc.h>

using namespace bench;

int modePreview(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 1);
    const int reps = a.num("reps", 3);
    const bool stall = a.num("stall", 0) != 0;
    QApplication app(argc, argv);
    setUpApplication(app);
    ResultPreview::setModulePath(QStringLiteral(TOLVANE_PREVIEW_MODULE));
    frmMain w(QCoreApplication::applicationDirPath());
    if (!w.initialize())
        fail("the keyword dictionary was not found");
    w.show();
    const std::string xml = readAll(dataFile(a.str("data"), mb));
    const std::string xsl = readAll(a.str("xsldir") + "/report.xsl");
    controls(w).txtXML->setText(QString::fromUtf8(xml.data(), qsizetype(xml.size())));
    controls(w).txtXSL->setText(QString::fromUtf8(xsl.data(), qsizetype(xsl.size())));
    QCoreApplication::processEvents();

    Samples text, preview;
    double longestStall = 0;
    // Round 0 starts the engine, which a user pays once: not counted.
    for (int r = 0; r <= reps; ++r) {
        frmDebug* d = w.resultWindow();
        d->tabViews->setCurrentIndex(0);
        d->txtResult->setTextWithoutUndo(QString());
        QCoreApplication::processEvents();
        auto t0 = Clock::now();
        w.mnuTranslate_Click();
        while (d->txtResult->isFilling())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (r > 0)
            text.add(msSince(t0));

        d->tabViews->setCurrentIndex(1);
        QCoreApplication::processEvents();
        int loads = 0;
        bool loadedOk = false;
        QEventLoop waiting;
        const QMetaObject::Connection c =
            QObject::connect(d->preview, &ResultPreview::loadFinished, [&](bool ok) {
                ++loads;
                loadedOk = ok;
                waiting.quit();
            });
        QElapsedTimer sinceTick;
        double worst = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worst = std::max(worst, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        t0 = Clock::now();
        w.mnuTranslate_Click();
        sinceTick.start();
        ticker.start();
        if (loads == 0)
            waiting.exec();
        QObject::disconnect(c);
        ticker.stop();
        if (!loadedOk)
            fail("the preview did not load");
        if (r > 0)
            preview.add(msSince(t0));
        longestStall = std::max(longestStall, worst);
    }
    row("preview", "report", mb, "reps", reps);
    row("preview", "report", mb, "text_ms", text.median());
    row("preview", "report", mb, "preview_ms", preview.median());
    if (stall)
        row("preview", "report", mb, "stall_ms", longestStall);
    progress("preview %d MB report: text %8.1f ms  preview loaded %8.1f ms  longest stall %6.1f ms",
             mb, text.median(), preview.median(), longestStall);
    return 0;
}

namespace {

long pageProcessesKb()
{
    return descendantsPssKb("QtWebEngineProc");
}

}  // namespace

// `tolvane_bench previewlimit size=MB shape=t|w|p|d`: an HTML output of size MB shown in the
// result window's preview at the default size limit: how long until the page has loaded and
// until it is laid out (a script that reads the document's height has its answer), the page
// processes' largest resident size meanwhile, and the program's own resident size before the
// output, with the page shown, and after the result window was closed. Shapes: a table of two
// cells a row (the common shape of a report), a table of six small cells a row, paragraphs,
// small divisions.
int modePreviewLimit(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 8);
    QApplication app(argc, argv);
    setUpApplication(app);
    ResultPreview::setModulePath(QStringLiteral(TOLVANE_PREVIEW_MODULE));
    const std::string shape = a.str("shape", "t");
    const bool table = shape == "t" || shape == "w";
    const char* name = shape == "w" ? "wide" : shape == "d" ? "divisions" : table ? "table" : "paragraphs";
    const QString line = shape == "w"
        ? QStringLiteral("<tr><td>%1</td><td>a</td><td>b</td><td>c</td><td>d</td><td>e</td></tr>\n")
        : shape == "d" ? QStringLiteral("<div>%1</div>\n")
        : table ? QStringLiteral("<tr><td>row %1</td><td>some text of the row</td></tr>\n")
                : QStringLiteral("<p>paragraph %1 with some text of the row</p>\n");
    QString html = QStringLiteral("<html><body>") + (table ? QStringLiteral("<table>") : QString());
    for (int i = 0; html.size() < qsizetype(mb) * 1024 * 1024; ++i)
        html += line.arg(i);
    html += (table ? QStringLiteral("</table>") : QString()) + QStringLiteral("</body></html>");
    const QByteArray utf8 = html.toUtf8();
    html = QString();
    const long before = statusKb("VmRSS");

    auto* d = new frmDebug();
    d->showWindow();
    d->tabViews->setCurrentIndex(1);
    QCoreApplication::processEvents();
    bool loaded = false, ok = false;
    QObject::connect(d->preview, &ResultPreview::loadFinished, [&](bool k) {
        loaded = true;
        ok = k;
    });
    long peakPages = 0;
    const auto t0 = Clock::now();
    d->showOutputUtf8(utf8, xml::OutputMethod::Html, QString(), QString(), QString());
    QElapsedTimer sample;
    sample.start();
    while (!loaded && msSince(t0) < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (sample.elapsed() >= 100) {
            peakPages = std::max(peakPages, pageProcessesKb());
            sample.restart();
        }
    }
    const double loadMs = msSince(t0);
    bool laidOut = false;
    if (loaded)
        d->preview->page()->runScript(QStringLiteral("document.documentElement.offsetHeight"),
                                      [&](const QVariant&) { laidOut = true; });
    while (loaded && !laidOut && msSince(t0) < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (sample.elapsed() >= 100) {
            peakPages = std::max(peakPages, pageProcessesKb());
            sample.restart();
        }
    }
    const double laidOutMs = msSince(t0);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        peakPages = std::max(peakPages, pageProcessesKb());
    }
    const long shown = statusKb("VmRSS");
    const QString notice = d->preview->noticeText();
    d->close();
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    const long closed = statusKb("VmRSS");
    malloc_trim(0);
    const long trimmed = statusKb("VmRSS");
    if (!loaded || !ok || !laidOut)
        fail("the preview did not load");
    row("previewlimit", name, mb, "load_ms", loadMs);
    row("previewlimit", name, mb, "laid_out_ms", laidOutMs);
    row("previewlimit", name, mb, "pages_peak_mb", peakPages / 1024.0);
    row("previewlimit", name, mb, "rss_before_mb", before / 1024.0);
    row("previewlimit", name, mb, "rss_shown_mb", shown / 1024.0);
    row("previewlimit", name, mb, "rss_closed_mb", closed / 1024.0);
    row("previewlimit", name, mb, "rss_trimmed_mb", trimmed / 1024.0);
    progress("previewlimit %d MB %s: loaded in %8.1f ms, laid out in %8.1f ms, page processes at "
             "most %7.1f MB; program %6.1f MB before, %6.1f MB shown, %6.1f MB after closing, "
             "%6.1f MB trimmed; notice: %s",
             mb, name, loadMs, laidOutMs, peakPages / 1024.0, before / 1024.0, shown / 1024.0,
             closed / 1024.0, trimmed / 1024.0, qPrintable(notice));
    return 0;
}
