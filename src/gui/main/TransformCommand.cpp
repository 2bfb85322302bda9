#include "gui/main/TransformCommand.h"

#include "core/recovery/Recovery.h"
#include "core/transform/RunFolder.h"
#include "core/transform/TransformRunner.h"
#include "core/ui/DialogService.h"
#include "gui/main/Workspace.h"
#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

TransformCommand::TransformCommand(Workspace& w, QObject* parent) : QObject(parent), m_w(w) { }

TransformCommand::~TransformCommand()
{
    stopGivingBack();
}

transform::RunRequest TransformCommand::request() const
{
    transform::RunRequest r;
    r.xmlUtf8 = m_w.xmlPane()->textUtf8();
    r.xmlGeneration = m_w.xmlGeneration();
    r.xslUtf8 = m_w.xslPane()->textUtf8();
    r.xslPath = m_w.workbench().mstrXSLPath;
    r.xmlPath = m_w.workbench().mstrXMLPath;
    r.parameters = m_w.parameters();
    r.form = transform::OutputForm::Utf8;
    return r;
}

void TransformCommand::trigger()
{
    emit aboutToRun();
    // One run at a time, also for a trigger that does not come through the held-back input;
    // a refused trigger snapshots nothing.
    if (m_running)
        return;
    m_w.recovery().snapshotBeforeTransform();
    m_running = true;
    transform::RunRequest r = request();
    withRunFolder(r);
    // The names are collected from the copy that the run parses, while it parses: one of their
    // own after the run would be held beside the output as it is shown.
    m_w.collectDocumentNames(r.xmlUtf8);
    QMainWindow* window = m_w.mainWindow();
    transform::RunResult result = transform::runStylesheet(
        std::move(r),
        [window](const QString& label, const QString& cancelCaption, const QFuture<void>& work) {
            return dialogs().waitWithProgress(window, label, cancelCaption, work);
        });
    m_running = false;
    show(result, kCtrlG);
}

std::unique_ptr<transform::TransformJob> TransformCommand::start(transform::RunRequest request)
{
    m_w.recovery().snapshotBeforeTransform();
    withRunFolder(request);
    return std::make_unique<transform::TransformJob>(std::move(request));
}

void TransformCommand::show(transform::RunResult& result, const Policy& policy)
{
    m_w.showMessages(transform::panelRows(result));
    if (result.kind != transform::RunResult::Kind::Output) {
        if (!policy.boxes)
            return;
        dialogs().information(m_w.mainWindow(), transform::failureText(result));
        // The box named a line and column: the caret goes there.
        if (result.parseFailed)
            if (const MessageRow* error = transform::firstPaneError(result.messages))
                m_w.goToMessage(*error);
        return;
    }
    frmDebug* window = m_w.existingResultWindow();
    if (policy.activate) {
        window = m_w.resultWindow();
        window->showWindow();
    } else if (!window || !window->isVisible()) {
        // Shown beside the panes, not in front of the typing: the focus stays where it is.
        m_focus = QApplication::focusWidget();
        window = m_w.resultWindow();
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        // Some platforms activate a new window whatever it asks for: the first activation
        // that follows at once is handed back.
        if (m_focus) {
            m_shown = window;
            window->installEventFilter(this);
            QTimer::singleShot(kGiveBackMs, this, [this, window] {
                if (m_shown == window)
                    stopGivingBack();
            });
        }
    }
    const Workbench& wb = m_w.workbench();
    if (m_run)
        m_run->written = result.writtenFiles;
    window->showRun(std::move(result.outputUtf8), result.method, wb.mstrXMLPath, wb.mstrXSLPath,
                    m_w.programFolder(), std::move(m_run));
    window->setWindowTitle(QStringLiteral("出力結果"));  // no longer an output so far
}

void TransformCommand::withRunFolder(transform::RunRequest& request)
{
    // Secondary documents go into a folder of this run's own, which the result window keeps
    // while it shows them.
    m_run = std::make_shared<transform::RunFolder>();
    if (request.outputFolder.isEmpty() && m_run->isValid())
        request.outputFolder = m_run->path();
}

void TransformCommand::stopGivingBack()
{
    if (m_shown)
        m_shown->removeEventFilter(this);
    m_shown = nullptr;
}

bool TransformCommand::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_shown && e->type() == QEvent::WindowActivate) {
        stopGivingBack();
        if (m_focus) {
            m_focus->window()->activateWindow();
            m_focus->setFocus(Qt::OtherFocusReason);
        }
    }
    return QObject::eventFilter(watched, e);
}
