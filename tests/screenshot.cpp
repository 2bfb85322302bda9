// Draws the main window with a sample document and stylesheet, applied once, and the result
// window beside it into one picture: scripts/screenshot runs it offscreen for the README.
//
//   tolvane_screenshot XML XSL OUT.png
#include "frmMainTestAccess.h"
#include "gui/main/Application.h"
#include "gui/main/MessagePanel.h"
#include "gui/main/frmMain.h"
#include "gui/result/ResultPreview.h"
#include "gui/result/frmDebug.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    // The web engine's sandbox does not start as root.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Nothing the user's own copy remembers comes into the picture.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    setUpApplication(app);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        std::fputs("usage: tolvane_screenshot XML XSL OUT.png PREVIEW_MODULE\n", stderr);
        return 2;
    }
    ResultPreview::setModulePath(args[4]);
    // The window makes its program folder the current one.
    const QString xmlPath = QFileInfo(args[1]).absoluteFilePath();
    const QString xslPath = QFileInfo(args[2]).absoluteFilePath();
    const QString outPath = QFileInfo(args[3]).absoluteFilePath();
    frmMain w;
    if (!w.initialize())
        return 1;
    w.resize(760, 620);
    controls(w).dockMessages->show();
    w.resizeDocks({controls(w).dockMessages}, {110}, Qt::Vertical);
    w.show();
    QTest::qWaitForWindowExposed(&w);
    // A box that comes up would wait for ever: its text is told and the picture is not made.
    QTimer::singleShot(10000, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            std::fprintf(stderr, "a dialog came up: %s\n", qPrintable(box->findChild<QLabel*>() ? box->findChild<QLabel*>()->text() : box->windowTitle()));
        QCoreApplication::exit(1);
        std::_Exit(1);
    });
    w.openFiles({xmlPath, xslPath});
    QTest::keyClick(&w, Qt::Key_G, Qt::ControlModifier);
    frmDebug* result = w.existingResultWindow();
    if (!result) {
        std::fputs("Ctrl+G showed no result\n", stderr);
        return 1;
    }
    result->resize(460, 620);
    QSignalSpy loaded(result->preview, &ResultPreview::loadFinished);
    result->tabViews->setCurrentIndex(1);
    loaded.wait(8000);
    QTest::qWait(300);
    const QPixmap main = w.grab();
    const QPixmap side = result->grab();
    const int gap = 12;
    QPixmap picture(main.width() + gap + side.width(), std::max(main.height(), side.height()));
    picture.fill(QColor(200, 200, 200));
    QPainter p(&picture);
    p.drawPixmap(0, 0, main);
    p.drawPixmap(main.width() + gap, 0, side);
    p.end();
    if (!picture.save(outPath)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(outPath));
        return 1;
    }
    return 0;
}
