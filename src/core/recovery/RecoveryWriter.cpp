/*
 * Requests pass through a single slot, m_pending, to one worker thread that does the file work.
 * submit() fills the slot under the mutex; run() empties it, works with the mutex released and
 * then publishes the outcome. m_wake serves both directions, waking the worker for a request and
 * waitIdle() when the work is done.
 */
#include "core/recovery/RecoveryWriter.h"

#include <cerrno>

#include <QFile>

namespace recovery {

// A request still waiting is dropped, while one under way is finished before the join returns.
// Call waitIdle() first when the last request has to reach the file.
Writer::~Writer()
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_pending.reset();
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Writer::write(const QString& path, const RawSnapshot& s, bool durable)
{
    submit(Job {Job::Write, path, s, durable});
}

void Writer::sync()
{
    submit(Job {Job::Sync, {}, {}, true});
}

void Writer::remove(const QString& path)
{
    submit(Job {Job::Remove, path, {}, true});
}

void Writer::cancelPending()
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_pending.reset();
    m_wake.notify_all();
}

void Writer::waitIdle()
{
    std::unique_lock<std::mutex> l(m_mutex);
    m_wake.wait(l, [this] { return !m_pending && !m_busy; });
}

bool Writer::lastWriteOk() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_lastOk;
}

void Writer::submit(Job job)
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        // A sync asked for while a write still waits: that write is made durable instead.
        if (job.kind == Job::Sync && m_pending && m_pending->kind == Job::Write)
            m_pending->durable = true;
        else
            m_pending = std::move(job);
        // Started under the mutex, so two first callers cannot both create the thread.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void Writer::run()
{
    std::unique_lock<std::mutex> l(m_mutex);
    for (;;) {
        m_wake.wait(l, [this] { return m_stop || m_pending.has_value(); });
        if (!m_pending)
            return;
        Job job = std::move(*m_pending);
        m_pending.reset();
        // Set before the mutex is released: otherwise waitIdle() could see an empty slot while the
        // job is still running.
        m_busy = true;
        l.unlock();
        const bool isWrite = job.kind != Job::Remove;
        bool ok = true;
        // Keeps a value left by an earlier call from being reported as this job's reason.
        errno = 0;
        if (job.kind == Job::Write) {
            ok = m_journal.write(job.path, job.snapshot, job.durable);
        } else if (job.kind == Job::Sync) {
            ok = m_journal.sync();
        } else {
            QFile::remove(job.path);
            m_journal.forget();
        }
        job = Job {};  // the texts' last references go here, not under the lock
        const int error = errno;
        // The mutex is free here, so the callback may submit a request. Calling waitIdle() from it
        // would block forever, as m_busy is still set.
        if (isWrite && m_onWritten)
            m_onWritten(ok, ok ? QString()
                               : error ? qt_error_string(error)
                                       : QStringLiteral("書き込めませんでした"));
        l.lock();
        if (isWrite)
            m_lastOk = ok;
        m_busy = false;
        m_wake.notify_all();
    }
}

}  // namespace recovery
