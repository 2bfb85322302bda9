// Where the real open dialog of the main window starts, as whichever user runs it:
// test_soundness_gui runs it as an unprivileged user where the suite itself runs as root, since
// root may write every folder.
//   dialogstart_child <program folder> [XML file to open first]
// Prints the folder that Qt's file dialog shows for "XMLを開く" and cancels the dialog; exit
// code 0 when a dialog came up.
#include "gui/dialogs/QtDialogService.h"
#include "gui/main/Application.h"
#include "gui/main/frmMain.h"

#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    setUpApplication(app);
    QtDialogService::setUseNativeFileDialogs(false);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3)
        return 2;

    frmMain w(args.at(1));
    if (!w.initialize())
        return 3;
    w.show();
    if (args.size() == 3)
        w.openFiles({args.at(2)});

    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            shown = dlg->directory().absolutePath();
            dlg->reject();
        }
    });
    poll.start(10);
    QTimer::singleShot(20000, &app, [] { QApplication::exit(4); });  // no dialog: fail, not hang
    w.mnuXMLOpen_Click();
    poll.stop();
    w.mblnXMLChanged = w.mblnXSLChanged = false;
    if (shown.isEmpty())
        return 4;
    std::printf("%s\n", shown.toLocal8Bit().constData());
    return 0;
}
