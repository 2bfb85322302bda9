// `tolvane_bench preview data=DIR xsldir=DIR size=MB reps=N`: Ctrl+G until the text view is
// filled, and Ctrl+G until the preview's page has loaded, through the real windows; with
// stall=1 also the longest pause of the main window's event loop while the page loads.

#include "common.h"

#include "gui/main/Application.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"
#include "gui/result/ResultPreview.h"
#include "gui/result/frmDebug.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>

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
    w.txtXML->setText(QString::fromUtf8(xml.data(), qsizetype(xml.size())));
    w.txtXSL->setText(QString::fromUtf8(xsl.data(), qsizetype(xsl.size())));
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
