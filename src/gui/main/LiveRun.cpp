#include "gui/main/LiveRun.h"

#include "core/transform/TransformRunner.h"
#include "core/ui/Settings.h"
#include "gui/main/Workspace.h"
#include "gui/panes/TextPane.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

namespace {

const char* const kEnabledKey = "live/enabled";
const char* const kLimitKey = "live/limitBytes";

}  // namespace

LiveRun::LiveRun(Workspace& w, QObject* parent)
    : QObject(parent), m_w(w), m_command(&w.transformCommand()), m_quiet(new QTimer(this))
{
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(kQuietMs);
    connect(m_quiet, &QTimer::timeout, this, &LiveRun::run);

    // Beside the command it runs.
    QMenu* menu = w.transformMenu();
    mnuLiveRun = new QAction(QStringLiteral("自動実行"), menu);
    const QList<QAction*> tran = menu->actions();
    const qsizetype at = tran.indexOf(w.transformAction()) + 1;
    menu->insertAction(at < tran.size() ? tran[at] : nullptr, mnuLiveRun);
    mnuLiveRun->setObjectName(QStringLiteral("mnuLiveRun"));
    mnuLiveRun->setCheckable(true);
    mnuLiveRun->setChecked(appSettings().value(QLatin1String(kEnabledKey), false).toBool());
    connect(mnuLiveRun, &QAction::toggled, this, [this](bool on) {
        appSettings().setValue(QLatin1String(kEnabledKey), on);
        if (on)
            m_quiet->start();
        else
            cancel();
    });

    for (TextPane* pane : {w.xmlPane(), w.xslPane()})
        connect(pane, &TextPane::changed, this, &LiveRun::changed);
    // The user's Ctrl+G takes the worker; what it shows is as current as a live run's.
    connect(m_command, &TransformCommand::aboutToRun, this, &LiveRun::cancel);
}

LiveRun::~LiveRun()
{
    cancel();
}

bool LiveRun::isEnabled() const
{
    return mnuLiveRun->isChecked();
}

void LiveRun::setEnabled(bool on)
{
    mnuLiveRun->setChecked(on);
}

qint64 LiveRun::limitBytes()
{
    return appSettings().value(QLatin1String(kLimitKey), kDefaultLimitBytes).toLongLong();
}

void LiveRun::cancel()
{
    m_quiet->stop();
    if (m_command)
        m_command->stopGivingBack();
    if (!m_job)
        return;
    m_watcher->deleteLater();
    m_watcher = nullptr;
    // The job stops the engine as it goes; nobody waits for the worker to wind down.
    m_job.reset();
}

void LiveRun::changed()
{
    if (!isEnabled())
        return;
    // The run under way works on a text that is gone.
    if (m_job)
        cancel();
    m_quiet->start();
}

qint64 LiveRun::textBytes() const
{
    return qint64(m_w.xmlPane()->utf8Length()) + m_w.xslPane()->utf8Length();
}

void LiveRun::run()
{
    if (!isEnabled() || m_job || m_command->isRunning())
        return;
    // A box is waiting for an answer: the texts may still change with it.
    if (QApplication::activeModalWidget()) {
        m_quiet->start();
        return;
    }
    if (textBytes() >= limitBytes())
        return;
    m_job = m_command->start(m_command->request());
    m_watcher = new QFutureWatcher<transform::RunResult>(this);
    QFutureWatcherBase* watcher = m_watcher;
    connect(m_watcher, &QFutureWatcherBase::finished, this, [this, watcher] { done(watcher); });
    emit started();
    m_watcher->setFuture(m_job->future());
}

void LiveRun::done(QFutureWatcherBase* watcher)
{
    if (watcher != m_watcher)
        return;
    m_watcher->deleteLater();
    m_watcher = nullptr;
    transform::RunResult result = m_job->result();
    m_job.reset();
    m_w.collectDocumentNames();
    if (result.kind == transform::RunResult::Kind::Stopped)
        return;
    emit finished(result);
    // As Ctrl+G shows it, but no box, and the caret and the focus stay where the typing goes on.
    m_command->show(result, TransformCommand::kLive);
}
