// The floor of the preview: a bare web engine view, drawn in software as the program's is,
// loading the same generated page as `tolvane_bench previewlimit`, with none of our code.
// Prints how long until the load finished, the page processes' largest proportional resident
// size, and the page's own timing.
//
//   tolvane_preview_floor size=MB shape=t|w|l|p|d|s how=scheme|file [css=...] [reveal=1 [delay=ms]]
//     shapes: tables of two, six small or two long cells a row; paragraphs; divisions; spans
//     how=scheme  served from memory by a scheme handler (as the program does)
//     how=file    written to a temporary file and loaded by its file address
//     css=TEXT    a style sheet put at the head of the page (to try what layout costs)

#include "common.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

using namespace bench;

namespace {

class MemoryHandler : public QWebEngineUrlSchemeHandler {
public:
    explicit MemoryHandler(QByteArray content, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), m_content(std::move(content))
    {
    }
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        auto* buffer = new QBuffer(job);
        buffer->setData(m_content);
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html; charset=UTF-8", buffer);
    }

private:
    QByteArray m_content;
};

long pageProcessesKb()
{
    return descendantsPssKb("QtWebEngineProc");
}

}  // namespace

int main(int argc, char** argv)
{
    const Args a(argc, argv, 1);
    const int mb = a.num("size", 8);
    const std::string shape = a.str("shape", "t");
    const bool table = shape != "p" && shape != "d" && shape != "s";
    const std::string how = a.str("how", "scheme");
    const QByteArray css = QByteArray::fromStdString(a.str("css", ""));

    QWebEngineUrlScheme scheme("floor");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);

    QByteArray html = "<html><head>";
    if (!css.isEmpty())
        html += "<style>" + css + "</style>";
    html += "</head><body>";
    if (table)
        html += "<table>";
    for (int i = 0; html.size() < qsizetype(mb) * 1024 * 1024; ++i)
        html += (shape == "w" ? QStringLiteral("<tr><td>%1</td><td>a</td><td>b</td><td>c</td><td>d</td><td>e</td></tr>\n")
                 : shape == "d" ? QStringLiteral("<div>%1</div>\n")
                 : shape == "s" ? QStringLiteral("<span>%1</span>\n")
                 : shape == "l" ? QStringLiteral("<tr><td>row %1</td><td>some text of the row, and a longer text that fills the cell with words of a sentence as a report often has</td></tr>\n")
                 : table ? QStringLiteral("<tr><td>row %1</td><td>some text of the row</td></tr>\n")
                       : QStringLiteral("<p>paragraph %1 with some text of the row</p>\n"))
                    .arg(i)
                    .toUtf8();
    html += table ? "</table></body></html>" : "</body></html>";

    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    QWebEngineView view;
    view.setPage(&page);
    view.resize(1000, 700);
    view.show();
    QTemporaryDir dir;
    QUrl url;
    if (how == "file") {
        QFile f(dir.filePath(QStringLiteral("page.html")));
        if (!f.open(QIODevice::WriteOnly) || f.write(html) != html.size())
            fail("cannot write the page");
        f.close();
        url = QUrl::fromLocalFile(f.fileName());
    } else {
        profile.installUrlSchemeHandler("floor", new MemoryHandler(html, &profile));
        url = QUrl(QStringLiteral("floor:/page"));
    }
    // The engine started with a blank page first, as the program's is before its first output.
    bool loaded = false, ok = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool k) {
        loaded = true;
        ok = k;
    });
    page.setHtml(QStringLiteral("<html></html>"));
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    loaded = false;

    long peak = 0;
    const auto t0 = Clock::now();
    page.load(url);
    QElapsedTimer sample;
    sample.start();
    while (!loaded && msSince(t0) < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (sample.elapsed() >= 100) {
            peak = std::max(peak, pageProcessesKb());
            sample.restart();
        }
    }
    const double loadMs = msSince(t0);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        peak = std::max(peak, pageProcessesKb());
    }
    QString timing;
    bool answered = false;
    if (a.num("reveal", 0)) {
        // The page hidden while it loaded: shown now (after delay ms), laid out once.
        const auto d0 = Clock::now();
        while (msSince(d0) < a.num("delay", 0))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        progress("before showing: page processes %7.1f MB", pageProcessesKb() / 1024.0);
        const auto r0 = Clock::now();
        page.runJavaScript(QStringLiteral("document.head.querySelector('style').remove();"
                                          "document.body.offsetHeight;"),
                           QWebEngineScript::ApplicationWorld,
                           [&](const QVariant&) { answered = true; });
        while (!answered)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        answered = false;
        const double revealMs = msSince(r0);
        progress("laid out: page processes %7.1f MB", pageProcessesKb() / 1024.0);
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            peak = std::max(peak, pageProcessesKb());
        }
        progress("shown and laid out in %8.1f ms", revealMs);
    }
    page.runJavaScript(
        QStringLiteral("(function(){const t=performance.timing, s=t.navigationStart;"
                       "return 'response ' + (t.responseEnd-s) + ' interactive ' + "
                       "(t.domInteractive-s) + ' contentLoaded ' + (t.domContentLoadedEventEnd-s)"
                       " + ' load ' + (t.loadEventEnd-s) + ' nodes ' + "
                       "document.getElementsByTagName('*').length;})()"),
        QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
            timing = v.toString();
            answered = true;
        });
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!ok)
        fail("the page did not load");
    if (a.num("rollup", 0)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(page.renderProcessPid()));
        rollup.open(QIODevice::ReadOnly);
        progress("%s", rollup.readAll().constData());
    }
    progress("floor %d MB shape %s by %s: loaded in %8.1f ms, page processes at most %7.1f MB; page: %s",
             mb, shape.c_str(), how.c_str(), loadMs, peak / 1024.0,
             qPrintable(timing));
    row("previewfloor", shape, mb, "load_ms", loadMs);
    row("previewfloor", shape, mb, "pages_peak_mb", peak / 1024.0);
    return 0;
}
