#include "transform/TransformRunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <mutex>
#include <new>

namespace transform {

struct TransformJob::State {
    QByteArray xml;
    QByteArray xsl;
    QString xslPath;
    xml::JobControl control;
    QPromise<Outcome> promise;
};

namespace {

// Runs on the worker thread.
void work(TransformJob::State& s)
{
    xml::Leftovers garbage;
    Outcome outcome;
    try {
        xml::JobScope budget(s.control);
        outcome = applyStylesheet(s.xml, s.xsl, s.xslPath, &s.control);
        garbage = std::move(outcome.leftovers);
    } catch (const std::bad_alloc&) {
        // The toolkit's own allocations (the output text) are not under the budget.
        outcome = Outcome();
        outcome.text = outOfMemoryMessage();
    }
    s.xml = QByteArray();
    s.xsl = QByteArray();
    s.promise.addResult(std::move(outcome));
    s.promise.finish();
    // garbage goes here, after the outcome was handed over.
}

// The thread of the last job: the next one starts after it, so that two jobs never use the
// engine's process-wide settings (error handlers) at the same time.
class Workers {
public:
    ~Workers() { finish(); }

    void finish()
    {
        std::lock_guard lock(m_mutex);
        waitForPrevious();
    }

    void start(const std::shared_ptr<TransformJob::State>& state)
    {
        std::lock_guard lock(m_mutex);
        waitForPrevious();
        std::unique_ptr<QThread> thread(QThread::create([state] { work(*state); }));
        thread->setObjectName(QStringLiteral("transform"));
        thread->setStackSize(uint(kWorkerStackSize));
        thread->start();
        if (!thread->isRunning() && !thread->isFinished()) {
            // No thread to be had: the work is done here rather than not at all.
            work(*state);
            return;
        }
        m_previous = std::move(thread);
    }

private:
    void waitForPrevious()
    {
        if (m_previous) {
            m_previous->wait();
            m_previous.reset();
        }
    }

    std::mutex m_mutex;
    std::unique_ptr<QThread> m_previous;
};

Workers& workers()
{
    static Workers w;
    static std::once_flag once;
    // The last job's freeing ends before the application's objects go.
    std::call_once(once, [] { qAddPostRoutine([] { workers().finish(); }); });
    return w;
}

// Handles the calling thread's events, holding user input back, until work finishes or ms
// pass (ms < 0: no limit). tick, when given, runs every 100 ms meanwhile.
bool waitWithoutInput(const QFuture<void>& work, int ms, const std::function<void()>& tick = {})
{
    if (work.isFinished())
        return true;
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(work);
    QTimer timeout;
    if (ms >= 0) {
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(ms);
    }
    QTimer ticker;
    if (tick) {
        QObject::connect(&ticker, &QTimer::timeout, &loop, tick);
        ticker.start(100);
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return work.isFinished();
}

}  // namespace

TransformJob::TransformJob(QByteArray xmlUtf8, QByteArray xslUtf8, QString xslPath)
    : m_state(std::make_shared<State>())
{
    m_state->xml = std::move(xmlUtf8);
    m_state->xsl = std::move(xslUtf8);
    m_state->xslPath = std::move(xslPath);
    m_state->promise.start();
    m_future = m_state->promise.future();
    workers().start(m_state);
}

TransformJob::~TransformJob()
{
    if (!isFinished())
        stop();
}

void TransformJob::stop() { m_state->control.stop(); }

Outcome TransformJob::outcome() const
{
    QFuture<Outcome> f = m_future;
    f.waitForFinished();
    return f.resultCount() > 0 ? f.result() : Outcome();
}

Outcome runStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8, const QString& xslPath,
                      const ProgressWait& waitWithProgress)
{
    TransformJob job(xmlUtf8, xslUtf8, xslPath);
    const QFuture<void> work(job.future());
    if (waitWithoutInput(work, kProgressDelayMs)
        || (waitWithProgress
            && waitWithProgress(QStringLiteral("変換中です…"), QStringLiteral("中止"), work))
        || (!waitWithProgress && waitWithoutInput(work, -1)))
        return job.outcome();
    job.stop();
    // stop() once more now and then: the engine may set its state again before it notices.
    waitWithoutInput(work, -1, [&job] { job.stop(); });
    Outcome stopped;
    stopped.kind = Outcome::Kind::Stopped;
    stopped.text = stoppedMessage();
    return stopped;
}

}  // namespace transform
