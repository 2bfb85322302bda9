#include "gui/main/LiveRun.h"

#include "core/transform/RunFolder.h"

#include "core/recovery/Recovery.h"
#include "core/transform/TransformRunner.h"
#include "core/ui/Settings.h"
#include "gui/main/ParameterDock.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {

const char* const kEnabledKey = "live/enabled";
const char* const kLimitKey = "live/limitBytes";

}  // namespace

LiveRun::LiveRun(frmMain* w) : QObject(w), m_w(w), m_quiet(new QTimer(this))
{
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(kQuietMs);
    connect(m_quiet, &QTimer::timeout, this, &LiveRun::run);

    // Beside the command it runs.
    mnuLiveRun = new QAction(QStringLiteral("自動実行"), w->mnuTran);
    const QList<QAction*> tran = w->mnuTran->actions();
    const qsizetype at = tran.indexOf(w->mnuTranslate) + 1;
    w->mnuTran->insertAction(at < tran.size() ? tran[at] : nullptr, mnuLiveRun);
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

    for (TextPane* pane : {w->txtXML, w->txtXSL})
        connect(pane, &TextPane::changed, this, &LiveRun::changed);
    // The user's Ctrl+G takes the worker; what it shows is as current as a live run's.
    connect(w, &frmMain::aboutToTransform, this, &LiveRun::cancel);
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
    stopGivingBack();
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
    return qint64(m_w->txtXML->utf8Length()) + m_w->txtXSL->utf8Length();
}

void LiveRun::run()
{
    if (!isEnabled() || m_job || m_w->isTransforming())
        return;
    // A box is waiting for an answer: the texts may still change with it.
    if (QApplication::activeModalWidget()) {
        m_quiet->start();
        return;
    }
    if (textBytes() >= limitBytes())
        return;
    m_w->recovery().snapshotBeforeTransform();
    m_run = std::make_shared<transform::RunFolder>();
    m_job = std::make_unique<transform::TransformJob>(
        m_w->txtXML->textUtf8(), m_w->txtXSL->textUtf8(), m_w->mstrXSLPath, m_w->xmlGeneration(),
        transform::OutputForm::Utf8, m_w->dockParameters->parameters(),
        transform::RunPlaces {m_w->mstrXMLPath, m_run->isValid() ? m_run->path() : QString()});
    m_watcher = new QFutureWatcher<transform::Outcome>(this);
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
    transform::Outcome outcome = m_job->outcome();
    m_job.reset();
    m_w->collectDocumentNames();
    if (outcome.kind == transform::Outcome::Kind::Stopped)
        return;
    emit finished(outcome);
    if (outcome.kind == transform::Outcome::Kind::Output)
        showResult(outcome);
}

void LiveRun::showResult(transform::Outcome& outcome)
{
    frmDebug* result = m_w->existingResultWindow();
    if (!result || !result->isVisible()) {
        // Shown beside the panes, not in front of the typing: the focus stays where it is.
        m_focus = QApplication::focusWidget();
        result = m_w->resultWindow();
        result->setAttribute(Qt::WA_ShowWithoutActivating);
        result->show();
        result->setAttribute(Qt::WA_ShowWithoutActivating, false);
        // Some platforms activate a new window whatever it asks for: the first activation
        // that follows at once is handed back.
        if (m_focus) {
            m_shown = result;
            result->installEventFilter(this);
            QTimer::singleShot(kGiveBackMs, this, [this, result] {
                if (m_shown == result)
                    stopGivingBack();
            });
        }
    }
    m_run->written = outcome.writtenFiles;
    result->showRun(std::move(outcome.utf8), outcome.method, m_w->mstrXMLPath, m_w->mstrXSLPath,
                    m_w->programFolder(), std::move(m_run));
}

void LiveRun::stopGivingBack()
{
    if (m_shown)
        m_shown->removeEventFilter(this);
    m_shown = nullptr;
}

bool LiveRun::eventFilter(QObject* watched, QEvent* e)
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
