// A process of its own that shows an HTML output in the result window's preview, for
// test_preview_bounds: the environment it is given decides whether the web engine may start.
// It prints "message: <hex of UTF-8>" (the line the preview shows instead of a page) or
// "loaded: 1|0", then "alive" once the preview has settled, and ends with 0.
#include "gui/main/Application.h"
#include "gui/result/ResultPreview.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    setUpApplication(app);
    ResultPreview::setModulePath(qEnvironmentVariable("PREVIEW_MODULE"));
    ResultPreview view;
    auto say = [](const QByteArray& line) {
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    };
    QObject::connect(&view, &ResultPreview::loadFinished, &app, [&](bool ok) {
        say(QByteArray("loaded: ") + (ok ? "1" : "0"));
        say("alive");
        const QString grab = qEnvironmentVariable("PREVIEW_GRAB");
        if (grab.isEmpty()) {
            app.quit();
            return;
        }
        QTimer::singleShot(2000, &app, [&, grab] {
            view.grab().save(grab);
            app.quit();
        });
    });
    view.resize(400, 300);
    view.setOutput(QStringLiteral("<html><body style='background:#c00'><h1>頁 page</h1></body></html>"), xml::OutputMethod::Html,
                   QDir::tempPath());
    view.show();
    if (!view.messageText().isEmpty()) {
        say("message: " + view.messageText().toUtf8().toHex());
        say("alive");
        return 0;
    }
    return app.exec();
}
