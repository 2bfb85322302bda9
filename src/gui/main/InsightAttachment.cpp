/*
 * Connects the insight runs and the rules dock to the workspace through two structs of callbacks.
 * An insight run lets its caller prepare Ctrl+G's request, waits for the job behind a progress
 * box, hands the result to the caller's inspector and then shows it. The rules dock reads text,
 * caret and paths through its callbacks when it needs them, and is told of changes in both panes.
 * The callbacks hold the workspace by reference, so it must outlive both objects.
 */
#include "gui/main/InsightAttachment.h"

#include "core/recovery/Recovery.h"
#include "core/text/NodeAddress.h"
#include "core/transform/TransformRunner.h"
#include "core/ui/DialogService.h"
#include "gui/insight/InsightRuns.h"
#include "gui/debug/ModuleViewer.h"
#include "gui/insight/RulesDock.h"
#include "gui/main/TransformCommand.h"
#include "gui/main/Workspace.h"
#include "gui/main/XmlPaneMenu.h"
#include "gui/panes/EditorFeatures.h"
#include "gui/panes/GoToLine.h"
#include "gui/panes/TextPane.h"
#include "gui/result/LongLineView.h"
#include "gui/result/frmDebug.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include <algorithm>

InsightRuns* attachInsight(Workspace& w, QAction* before, QMenu* viewMenu,
                           std::function<void()> aboutToRun,
                           std::function<void(qsizetype)> showXslLine, QObject* parent)
{
    QMainWindow* window = w.mainWindow();
    TransformCommand* command = &w.transformCommand();
    InsightWindow insight;
    insight.window = window;
    insight.runMenu = w.transformMenu();
    insight.runMenuBefore = before;
    insight.viewMenu = viewMenu;
    insight.stylesheetPane = w.xslPane();
    // Runs one transformation from start to shown result. It returns true only when the run gave
    // output: a run already under way, a broken-off wait or a stopped job gives false, and so does
    // a failed run, though that one is still inspected and shown.
    insight.run = [&w, command, window, aboutToRun](
                         const std::function<void(transform::RunRequest&)>& prepare,
                         const std::function<void(const transform::RunResult&)>& inspect) {
        if (command->isRunning())
            return false;
        // The notice and the snapshot come after the busy check, so a refused run has neither
        // effect.
        aboutToRun();
        w.recovery().snapshotBeforeTransform();
        // Ctrl+G's own request, with the recorders following it (held by the request, which
        // a stopped run keeps on the worker until it has ended).
        transform::RunRequest request = command->request();
        // The recorders must be in the request before start(), which takes it over by move.
        prepare(request);
        std::unique_ptr<transform::TransformJob> job = command->start(std::move(request));
        const QFuture<void> work(job->future());
        if (!transform::waitLikeARun(work, QStringLiteral("変換中です…"),
                                     [window](const QString& label, const QString& cancel,
                                              const QFuture<void>& work) {
                                         return dialogs().waitWithProgress(window, label, cancel,
                                                                           work);
                                     })) {
            // The wait was given up, so the job is told to stop and its result is never read.
            job->stop();
            return false;
        }
        transform::RunResult result = job->result();
        if (result.kind == transform::RunResult::Kind::Stopped)
            return false;
        // The inspector is optional. It sees the result before the window does, and it also gets
        // results of a kind other than Output, so it must check the kind itself.
        if (inspect)
            inspect(result);
        const bool output = result.kind == transform::RunResult::Kind::Output;
        command->show(result, TransformCommand::kCtrlG);
        return output;
    };
    insight.resultPane = [&w]() -> QsciScintilla* {
        // Looks only for a result window that already exists; without one the caller gets null and
        // has to cope with it.
        frmDebug* r = w.existingResultWindow();
        return r ? r->txtResult : nullptr;
    };
    insight.stylesheetText = [&w] { return w.xslPane()->text(); };
    insight.longLineView = [&w]() -> QWidget* {
        frmDebug* r = w.existingResultWindow();
        return r ? r->longLineView() : nullptr;
    };
    insight.longLineCaretByte = [&w]() -> qsizetype {
        frmDebug* r = w.existingResultWindow();
        LongLineView* v = r ? r->longLineView() : nullptr;
        // The view's caret position is turned into a byte offset into its UTF-8 text. Without a
        // view the answer is 0, the same as for a caret at the very start.
        return v ? editing::byteOffsetOf(v->utf8(), v->caretSelStart()) : 0;
    };
    insight.extendLongLineMenu = [&w](std::function<void(QMenu*, qsizetype)> extend) {
        frmDebug* r = w.existingResultWindow();
        LongLineView* v = r ? r->longLineView() : nullptr;
        // With no long line view yet, the extension is dropped and not kept for later. Otherwise
        // it is stored in the view itself, which is why the callback can hold the plain pointer v.
        if (v)
            v->extendMenu = [v, extend = std::move(extend)](QMenu* menu, qsizetype selStart) {
                extend(menu, editing::byteOffsetOf(v->utf8(), selStart));
            };
    };
    insight.showStylesheetLine = std::move(showXslLine);
    insight.showSourceLine = [&w](qsizetype line) { editor::goToLine(w.xmlPane())->goTo(line, 1); };
    auto* runs = new InsightRuns(std::move(insight), parent);
    // Any other run replaces the output the map was made for.
    QObject::connect(command, &TransformCommand::aboutToRun, runs, &InsightRuns::forgetOutputMap);
    return runs;
}

RulesDock* attachRulesDock(Workspace& w, QMenu* viewMenu, XmlPaneMenu* xmlMenu,
                           std::function<void(qsizetype)> showXslLine, QObject* parent)
{
    RulesPanes panes;
    panes.xmlText = [&w] { return w.xmlPane()->textUtf8(); };
    panes.xmlView = [&w] { return w.xmlPane()->utf8View(); };
    // The selection start is converted to bytes, to go with the UTF-8 texts handed out above.
    panes.xmlCaret = [&w] { return w.xmlPane()->toBytes(w.xmlPane()->selStart()); };
    panes.xmlGeneration = [&w] { return w.xmlGeneration(); };
    panes.xmlPath = [&w] { return w.workbench().mstrXMLPath; };
    panes.xslText = [&w] { return w.xslPane()->textUtf8(); };
    panes.xslPath = [&w] { return w.workbench().mstrXSLPath; };
    panes.showXslLine = std::move(showXslLine);
    QMainWindow* window = w.mainWindow();
    // Modules and entities open in the debugger's read-only viewer, a window of the dock's own.
    auto viewer = std::make_shared<QPointer<ModuleViewer>>();
    panes.showFileLine = [window, viewer](const QString& file, qsizetype line) {
        if (!*viewer)
            *viewer = new ModuleViewer(window);
        ModuleViewer* v = *viewer;
        const QString url = QUrl(file).scheme().size() > 1 ? file
                                                           : QUrl::fromLocalFile(file).toString();
        if (!v->show(url, line))
            return false;
        TextPane* pane = v->pane();
        // Lines come counted from 1 and Scintilla counts from 0. In a text of 120 lines, 5 becomes
        // 4, 0 becomes 0 and 500 becomes 119.
        const long target = long(std::clamp<qsizetype>(line, 1, pane->lines()) - 1);
        // Unfolds whatever hides the line before the caret goes there.
        pane->SendScintilla(QsciScintillaBase::SCI_ENSUREVISIBLEENFORCEPOLICY, target);
        pane->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, target);
        return true;
    };
    auto* dock = new RulesDock(std::move(panes), window);
    window->addDockWidget(Qt::BottomDockWidgetArea, dock);
    dock->hide();
    viewMenu->addAction(dock->toggleViewAction());
    // An edit in either pane can change which rules match, so both report to the dock.
    for (TextPane* pane : {w.xmlPane(), w.xslPane()})
        QObject::connect(pane, &TextPane::changed, dock, &RulesDock::panesChanged);
    // Beside the XPath entry.
    xmlMenu->extend = [dock, parent](QMenu* menu) {
        QAction* rules = menu->addAction(QStringLiteral("テンプレートの一致を表示"));
        rules->setObjectName(QStringLiteral("mnuShowRules"));
        QObject::connect(rules, &QAction::triggered, parent, [dock] {
            dock->show();
            // The dock may be tabbed behind another one, where show() alone would not bring it to
            // the front.
            dock->raise();
            dock->showRulesAtCaret();
        });
    };
    return dock;
}
