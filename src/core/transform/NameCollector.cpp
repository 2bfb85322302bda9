/*
 * Collects completion names from successive texts on one background thread and publishes them as a
 * shared read-only result. start records the newest generation under m_mutex and queues a job; the
 * job compares its generation before collecting and again before storing, so what a superseded
 * text gave is dropped. names hands out the shared pointer under the same mutex.
 */
#include "core/transform/NameCollector.h"

#include "core/text/PageCopy.h"

#include <QThread>
#include <QThreadPool>

namespace transform {

// One thread, so that collections of successive texts never run side by side.
struct NameCollector::Pool {
    QThreadPool pool;
    Pool()
    {
        pool.setMaxThreadCount(1);
        pool.setThreadPriority(QThread::LowestPriority);
    }
};

NameCollector::NameCollector() : m_pool(std::make_unique<Pool>()) {}

// Queued jobs capture this, so they must finish before the members are destroyed.
NameCollector::~NameCollector() { wait(); }

void NameCollector::collect(QByteArray utf8, quint64 generation)
{
    start(std::move(utf8), nullptr, generation);
}

void NameCollector::collectCopy(QByteArrayView utf8, quint64 generation)
{
    if (isCurrent(generation))
        return;
    auto copy = std::make_shared<const text::PageCopy>(utf8);
    QByteArray bytes = copy->bytes();
    // The PageCopy goes along as owner and so lives as long as the job that reads the bytes.
    start(std::move(bytes), std::move(copy), generation);
}

void NameCollector::start(QByteArray utf8, std::shared_ptr<const void> owner, quint64 generation)
{
    {
        std::lock_guard lock(m_mutex);
        // Generation 0 never counts as a repeat: two calls with 0 queue two jobs.
        if (generation != 0 && generation == m_generation)
            return;
        m_generation = generation;
    }
    m_pool->pool.start([this, utf8 = std::move(utf8), owner = std::move(owner), generation] {
        {
            // A newer text is waiting behind this one: its collection is what counts.
            std::lock_guard lock(m_mutex);
            if (generation != m_generation)
                return;
        }
        // Runs without the mutex, so names and isCurrent need not wait for a long collection.
        auto found = std::make_shared<const completion::DocumentNames>(completion::collectNames(utf8));
        std::lock_guard lock(m_mutex);
        if (generation == m_generation)
            m_names = std::move(found);
    });
}

bool NameCollector::isCurrent(quint64 generation) const
{
    std::lock_guard lock(m_mutex);
    return generation != 0 && generation == m_generation;
}

std::shared_ptr<const completion::DocumentNames> NameCollector::names() const
{
    std::lock_guard lock(m_mutex);
    return m_names;
}

void NameCollector::wait() { m_pool->pool.waitForDone(); }

}  // namespace transform
