/*
 * Fills a DebugHost with callbacks onto the workspace, builds the DebugController on it, then puts
 * the controller's actions into the transform menu and its docks at the bottom of the window. The
 * panes and the window are fetched once, while paths, requests and the result window are looked up
 * at each call, so a debug run sees the state of its own moment. Most callbacks hold the workspace
 * by reference, so it must outlive their use.
 */
#include "gui/main/DebuggerAttachment.h"

#include "core/recovery/Recovery.h"
#include "core/ui/DialogService.h"
#include "gui/debug/DebugController.h"
#include "gui/main/TransformCommand.h"
#include "gui/main/Workspace.h"
#include "gui/result/frmDebug.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>

DebugController* attachDebugger(Workspace& w, QMenu* viewMenu, QObject* parent)
{
    QMainWindow* window = w.mainWindow();
    DebugHost host;
    host.window = window;
    host.xmlPane = w.xmlPane();
    host.xslPane = w.xslPane();
    host.xslPath = [&w] { return w.workbench().mstrXSLPath; };
    host.request = [&w] {
        // Secondary documents go into a folder of the run, as Ctrl+G's do.
        transform::RunRequest request = w.transformCommand().request();
        // Changes the request in place, so it has to come before the return.
        w.transformCommand().withRunFolder(request);
        return request;
    };
    host.beforeRun = [&w] { w.recovery().snapshotBeforeTransform(); };
    host.showOutcome = [&w](transform::RunResult result) {
        w.transformCommand().show(result, TransformCommand::kCtrlG);
    };
    host.showPartialOutput = [&w](QByteArray utf8) {
        frmDebug* result = w.resultWindow();
        result->showWindow();
        // Partial output is shown as XML whatever output method the stylesheet names.
        result->showOutputUtf8(std::move(utf8), xml::OutputMethod::Xml, w.workbench().mstrXMLPath,
                               w.workbench().mstrXSLPath, w.programFolder());
        result->setWindowTitle(QStringLiteral("出力結果 - 途中の出力"));
    };
    host.waitWithProgress = [window](const QString& label, const QString& cancelCaption,
                                     const QFuture<void>& work) {
        return dialogs().waitWithProgress(window, label, cancelCaption, work);
    };
    host.plainRun = w.transformAction();
    // The host is moved away here, so every callback must be set before this line.
    auto* debugger = new DebugController(std::move(host), parent);
    // After the three entries of old: a separator, the debug run, the toggle.
    QMenu* tran = w.transformMenu();
    tran->addSeparator();
    tran->addAction(debugger->actDebugRun);
    tran->addAction(debugger->actToggleBreakpoint);
    tran->addSeparator();
    for (QAction* a : {debugger->actStepInto, debugger->actStepOver, debugger->actStepOut,
                       debugger->actRunToCursor, debugger->actStop})
        tran->addAction(a);
    for (QDockWidget* dock : {static_cast<QDockWidget*>(debugger->dockBreakpoints),
                              static_cast<QDockWidget*>(debugger->dockCallStack),
                              static_cast<QDockWidget*>(debugger->dockVariables),
                              static_cast<QDockWidget*>(debugger->dockWatch)}) {
        window->addDockWidget(Qt::BottomDockWidgetArea, dock);
        // The docks start hidden; the toggle action added next to viewMenu is how the user brings
        // one up.
        dock->hide();
        viewMenu->addAction(dock->toggleViewAction());
    }
    return debugger;
}
