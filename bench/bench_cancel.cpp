// `tolvane_bench cancel xsl=FILE tries=N`: 中止 at varied moments of a run that never ends by
// itself; each row is the time from the press to the outcome in the caller's hands, the
// worst of them the figure that counts.
#include "common.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/XmlDocument.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QTimer>

using namespace bench;

int modeCancel(int argc, char** argv, const Args& a)
{
    QCoreApplication app(argc, argv);
    xml::initEngine();
    const std::string xslPath = a.str("xsl");
    const std::string xsl = readAll(xslPath);
    const int tries = a.num("tries", 20);
    // Spread over the first seconds of the run, when the strings grow fastest.
    const int firstMs = a.num("first", 0);
    const int lastMs = a.num("last", 2500);
    Samples latencies;
    int endedAlone = 0;
    for (int i = 0; i < tries; ++i) {
        const int waitMs = tries > 1 ? firstMs + (lastMs - firstMs) * i / (tries - 1) : firstMs;
        Clock::time_point pressed;
        bool pressedIt = false;
        const transform::RunResult outcome = transform::runStylesheet(
            transform::RunRequest::forTexts(QByteArrayLiteral("<a/>"),
                                            QByteArray::fromStdString(xsl),
                                            QString::fromStdString(xslPath)),
            [&](const QString&, const QString&, const QFuture<void>& work) {
                QEventLoop loop;
                QFutureWatcher<void> watcher;
                QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
                watcher.setFuture(work);
                QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
                loop.exec();
                if (work.isFinished())
                    return true;
                pressedIt = true;
                pressed = Clock::now();
                return false;
            });
        if (!pressedIt || outcome.kind != transform::RunResult::Kind::Stopped) {
            ++endedAlone;
            continue;
        }
        const double ms = msSince(pressed);
        latencies.add(ms);
        progress("cancel %2d after %4d ms: stopped in %.0f ms", i, 500 + waitMs, ms);
    }
    row("cancel", "string-doubling", 0, "tries", double(latencies.values.size()));
    row("cancel", "string-doubling", 0, "ended_alone", endedAlone);
    row("cancel", "string-doubling", 0, "median_ms", latencies.median());
    row("cancel", "string-doubling", 0, "worst_ms", latencies.worst());
    return 0;
}
