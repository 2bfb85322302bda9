#include "core/transform/TransformRunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace transform {

struct TransformJob::State {
    RunRequest request;  // its XML text names the source of a SourceTask too
    TransformJob::Task task;
    TransformJob::SourceTask sourceTask;  // instead of the stylesheet
    xml::JobControl control;
    QPromise<RunResult> promise;
};

namespace {

// How far the heap grows at a time.
constexpr int kHeapStep = 64 << 20;
// How long after a run its pages stay with the process. Giving them back at once costs the
// next run of an edit-and-run cycle as much as it saves (at 50 MB, Ctrl+G again of the
// identity went from 1.1 to 1.6 s): runs a few seconds apart keep them.
constexpr std::chrono::seconds kIdleBeforeTrim {5};

void releaseFreeHeap()
{
#if defined(__GLIBC__)
    // After a large run the heap keeps the freed pages: about 450 MiB at 50 MB.
    malloc_trim(0);
#endif
}

// What tells the kept document's text from another one.
struct SourceKey {
    quint64 generation = 0;  // 0: the hash and size say
    size_t hash = 0;
    qsizetype size = 0;
    QString path;  // the same text in another file pulls in other entities
    bool operator==(const SourceKey&) const = default;
};

SourceKey keyOf(const QByteArray& xml, quint64 generation, const QString& path)
{
    if (generation != 0)
        return {generation, 0, 0, path};
    return {0, qHash(xml, 0x746f6c76616e65), xml.size(), path};
}

// The last parsed XML text. Only the thread that transforms touches it (the engine's
// documents stay with one thread); the atomics tell the others.
struct Kept {
    Source source;
    SourceKey key;
    qsizetype bytes = 0;   // engine memory it holds
    qsizetype budget = 0;  // the memory budget it was parsed under
};

Kept& kept()
{
    static auto* k = new Kept;  // freed by the worker, never at exit on another thread
    return *k;
}

std::atomic<quint64> g_lastGeneration {0};
std::atomic<quint64> g_keptGeneration {0};
std::atomic<qsizetype> g_keptBytes {0};

void freeKept()
{
    g_keptGeneration.store(0, std::memory_order_relaxed);
    g_keptBytes.store(0, std::memory_order_relaxed);
    kept() = Kept();
}

qsizetype physicalMemory()
{
#if defined(Q_OS_UNIX)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        return qsizetype(pages) * qsizetype(pageSize);
#endif
    return 2 * xml::defaultMemoryBudget();
}

// Runs on the worker thread.
void work(TransformJob::State& s)
{
    xml::Leftovers garbage;
    RunResult result;
    if (s.task) {
        try {
            xml::JobScope budget(s.control);
            s.task(s.control);
        } catch (const std::bad_alloc&) {
            s.control.noteOutOfMemory();
        }
        s.task = nullptr;
        s.promise.finish();
        return;
    }
    Kept& k = kept();
    RunRequest& request = s.request;
    const SourceKey key = keyOf(request.xmlUtf8, request.xmlGeneration, request.xmlPath);
    const qsizetype budget = request.memoryBudget > 0 ? request.memoryBudget : xml::memoryBudget();
    const bool reuse = k.source.doc && k.key == key && k.budget == budget;
    if (!reuse)
        freeKept();  // before the new parse: never two of them at once
    bool keep = false;
    try {
        // The kept document weighs on the job as its own parse would.
        xml::JobScope scope(s.control, budget - (reuse ? k.bytes : 0));
        Source fresh;
        qsizetype bytes = k.bytes;
        if (!reuse) {
            const qsizetype before = xml::jobMemoryInUse();
            fresh = parseSource(request.xmlUtf8, request.xmlPath);
            bytes = xml::jobMemoryInUse() - before + fresh.doc->sideTableBytes();
        }
        // The text is not read past its parse: its memory goes before the transformation's.
        request.xmlUtf8 = QByteArray();
        const Source& source = reuse ? k.source : fresh;
        bool intact = false;
        if (s.sourceTask) {
            garbage.add(source.doc);
            s.sourceTask(source, s.control);
            intact = !s.control.stopRequested() && !s.control.outOfMemory();
        } else {
            bool transformed = false;
            result = runRequest(source, request, &s.control, &transformed);
            garbage = std::move(result.leftovers);
            // A run that ended early or failed may have left the engine's marks in the tree.
            intact = result.kind == RunResult::Kind::Output
                || (!transformed && !s.control.stopRequested() && !s.control.outOfMemory());
        }
        keep = source.parsed && intact && bytes < physicalMemory() / 4;
        if (keep && !reuse)
            k = Kept {std::move(fresh), key, bytes, budget};
    } catch (const std::bad_alloc&) {
        // The toolkit's own allocations (the output text) are not under the budget.
        result = RunResult();
        result.outOfMemory = true;
        keep = false;
    }
    if (keep) {
        g_keptGeneration.store(key.generation, std::memory_order_relaxed);
        g_keptBytes.store(std::max<qsizetype>(k.bytes, 1), std::memory_order_relaxed);
    } else {
        freeKept();  // the document itself goes with the garbage
    }
    request = RunRequest();
    s.sourceTask = nullptr;
    s.promise.addResult(std::move(result));
    s.promise.finish();
    // garbage goes here, after the result was handed over.
}

// One long-lived thread runs the jobs one after the other, so that two jobs never use the
// engine's process-wide settings (error handlers) at the same time, and the memory it used for
// the last documents is still at hand for the next ones instead of being faulted in afresh.
class Workers {
public:
    ~Workers() { finish(); }

    // Lets the queued jobs finish (their freeing included) and ends the thread.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread) {
            m_thread->wait();
            m_thread.reset();
        }
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }

    void start(const std::shared_ptr<TransformJob::State>& state)
    {
        std::unique_lock lock(m_mutex);
        if (!m_thread) {
            std::unique_ptr<QThread> thread(QThread::create([this] { run(); }));
            thread->setObjectName(QStringLiteral("transform"));
            thread->setStackSize(uint(kWorkerStackSize));
            thread->start();
            if (thread->isRunning() || thread->isFinished())
                m_thread = std::move(thread);
        }
        if (!m_thread) {
            // No thread to be had: the work is done here rather than not at all.
            lock.unlock();
            work(*state);
            return;
        }
        m_queue.push_back(state);
        lock.unlock();
        m_wake.notify_one();
    }

    // The kept document is freed on the thread that made it, before the next job.
    void dropKept()
    {
        std::unique_lock lock(m_mutex);
        if (!m_thread) {
            lock.unlock();
            freeKept();  // no worker: the jobs ran here
            return;
        }
        m_dropPending = true;
        lock.unlock();
        m_wake.notify_one();
    }

private:
    void run()
    {
        growHeapInLargeSteps();
        bool heapToGiveBack = false;
        for (;;) {
            std::shared_ptr<TransformJob::State> next;
            {
                std::unique_lock lock(m_mutex);
                const auto ready = [this] {
                    return m_stopping || m_dropPending || !m_queue.empty();
                };
                if (heapToGiveBack && !m_wake.wait_for(lock, kIdleBeforeTrim, ready)) {
                    // No run followed: the pages the last documents used go back to the
                    // system.
                    lock.unlock();
                    releaseFreeHeap();
                    heapToGiveBack = false;
                    continue;
                }
                m_wake.wait(lock, ready);
                if (m_dropPending || m_queue.empty()) {
                    const bool last = m_queue.empty() && !m_dropPending;
                    m_dropPending = false;
                    lock.unlock();
                    freeKept();
                    heapToGiveBack = true;
                    if (last)
                        return;
                    continue;
                }
                next = std::move(m_queue.front());
                m_queue.pop_front();
            }
            work(*next);
            heapToGiveBack = true;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<TransformJob::State>> m_queue;
    bool m_stopping = false;
    bool m_dropPending = false;
    std::unique_ptr<QThread> m_thread;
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

TransformJob::TransformJob(RunRequest request) : m_state(std::make_shared<State>())
{
    m_state->request = std::move(request);
    m_state->promise.start();
    m_future = m_state->promise.future();
    workers().start(m_state);
}

TransformJob::TransformJob(Task task) : m_state(std::make_shared<State>())
{
    m_state->task = std::move(task);
    m_state->promise.start();
    m_future = m_state->promise.future();
    workers().start(m_state);
}

TransformJob::TransformJob(QByteArray xmlUtf8, quint64 xmlGeneration, SourceTask task,
                           QString xmlPath)
    : m_state(std::make_shared<State>())
{
    m_state->request.xmlUtf8 = std::move(xmlUtf8);
    m_state->request.xmlPath = std::move(xmlPath);
    m_state->request.xmlGeneration = xmlGeneration;
    m_state->sourceTask = std::move(task);
    m_state->promise.start();
    m_future = m_state->promise.future();
    workers().start(m_state);
}

TransformJob::~TransformJob()
{
    if (!m_letRun && !isFinished())
        stop();
}

void TransformJob::stop()
{
    m_state->control.stop();
}

RunResult TransformJob::result() const
{
    QFuture<RunResult> f = m_future;
    f.waitForFinished();
    return f.resultCount() > 0 ? f.result() : RunResult();
}

namespace {

// Waits for job as Ctrl+G does; false when the user stopped it (it may still be on its way
// out then).
bool waitForJob(TransformJob& job, const QString& label, const ProgressWait& waitWithProgress)
{
    const QFuture<void> work(job.future());
    if (waitLikeARun(work, label, waitWithProgress))
        return true;
    job.stop();
    // stop() once more now and then: the engine may set its state again before it notices.
    // The rest of its way out (a long copy under way, giving back gigabytes) the worker goes
    // alone: the next run waits for it, the user does not.
    waitWithoutInput(work, kStopWaitMs, [&job] { job.stop(); });
    return false;
}

}  // namespace

bool waitLikeARun(const QFuture<void>& work, const QString& label,
                  const ProgressWait& waitWithProgress)
{
    return waitWithoutInput(work, kProgressDelayMs)
        || (waitWithProgress && waitWithProgress(label, QStringLiteral("中止"), work))
        || (!waitWithProgress && waitWithoutInput(work, -1));
}

RunResult runStylesheet(RunRequest request, const ProgressWait& waitWithProgress)
{
    TransformJob job(std::move(request));
    if (waitForJob(job, QStringLiteral("変換中です…"), waitWithProgress))
        return job.result();
    RunResult stopped;
    stopped.kind = RunResult::Kind::Stopped;
    return stopped;
}

xml::XPathResult runXPath(QByteArray xmlUtf8, quint64 xmlGeneration, const QString& expression,
                          const QString& defaultPrefix, const ProgressWait& waitWithProgress,
                          const QString& xmlPath)
{
    auto result = std::make_shared<xml::XPathResult>();
    // The tree as parsed, which transformations never change (xsl:strip-space works on a copy).
    TransformJob job(
        std::move(xmlUtf8), xmlGeneration, [=](const Source& source, xml::JobControl& control) {
            if (!source.parsed) {
                result->value = parseFailurePart(QStringLiteral("XMLが読み込めません。"),
                                                 source.doc->parseError());
                return;
            }
            *result = xml::evaluateXPath(*source.doc, expression, defaultPrefix, &control);
            result->outOfMemory = result->outOfMemory || control.outOfMemory();
        },
        xmlPath);
    const bool finished = waitForJob(job, QStringLiteral("評価中です…"), waitWithProgress);
    // A stopped job may still be writing its result.
    xml::XPathResult r = finished ? std::move(*result) : xml::XPathResult();
    if (!finished || r.stopped) {
        r = xml::XPathResult();
        r.stopped = true;
        r.value = QStringLiteral("評価を中止しました。");
    } else if (r.outOfMemory) {
        r = xml::XPathResult();
        r.outOfMemory = true;
        r.value = QStringLiteral("メモリが不足したため評価を中止しました。");
    }
    return r;
}

QFuture<ParamList> readStylesheetParams(const QByteArray& xslUtf8, const QString& path, bool wholeTree)
{
    auto promise = std::make_shared<QPromise<ParamList>>();
    promise->start();
    QFuture<ParamList> future = promise->future();
    // Nobody waits: the job's end fulfils the promise. It must not be stopped on its way: a
    // stopped job's large allocations are refused, and the stylesheet would seem not to parse.
    TransformJob job([promise, xslUtf8, path, wholeTree](xml::JobControl& control) {
        ParamList list = wholeTree ? xml::stylesheetTreeParams(xslUtf8, path)
                                   : xml::stylesheetParams(xslUtf8);
        promise->addResult(control.outOfMemory() ? ParamList() : std::move(list));
        promise->finish();
    });
    job.letRun();
    return future;
}

quint64 newSourceGeneration()
{
    return g_lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
}

void forgetSource(quint64 xmlGeneration)
{
    if (xmlGeneration != 0 && g_keptGeneration.load(std::memory_order_relaxed) == xmlGeneration)
        workers().dropKept();
}

void forgetKeptSource()
{
    if (keptSourceBytes() > 0)
        workers().dropKept();
}

qsizetype keptSourceBytes()
{
    return g_keptBytes.load(std::memory_order_relaxed);
}

// A thread's own heap otherwise grows by one page (a system call) at a time: over 100,000 of
// them to parse and transform a 50 MB document, and each one stops the page faults of every
// other thread of the process. The setting is the process's; the same padding is what free()
// leaves in place, which the worker's idle trim hands back.
void growHeapInLargeSteps()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_TOP_PAD, kHeapStep); });
#endif
}

}  // namespace transform
