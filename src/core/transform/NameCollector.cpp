#include "core/transform/NameCollector.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <sys/mman.h>
#endif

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

NameCollector::~NameCollector() { wait(); }

namespace {

// Bytes in pages of their own. A transient copy of a large text taken from the heap would stay
// resident after it is freed: the heap keeps its top padding (tens of megabytes, set for the
// transformation's growth) instead of giving it back.
class PageCopy {
public:
    explicit PageCopy(QByteArrayView bytes) : m_size(bytes.size())
    {
#if defined(Q_OS_UNIX)
        void* p = ::mmap(nullptr, size_t(std::max<qsizetype>(m_size, 1)), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            m_data = static_cast<char*>(p);
            std::memcpy(m_data, bytes.data(), size_t(m_size));
            return;
        }
#endif
        m_heap = bytes.toByteArray();
    }
    ~PageCopy()
    {
#if defined(Q_OS_UNIX)
        if (m_data)
            ::munmap(m_data, size_t(std::max<qsizetype>(m_size, 1)));
#endif
    }
    PageCopy(const PageCopy&) = delete;
    PageCopy& operator=(const PageCopy&) = delete;
    // Valid while this copy lives.
    QByteArray bytes() const
    {
        return m_data ? QByteArray::fromRawData(m_data, m_size) : m_heap;
    }

private:
    char* m_data = nullptr;
    qsizetype m_size = 0;
    QByteArray m_heap;  // where no pages could be had
};

}  // namespace

void NameCollector::collect(QByteArray utf8, quint64 generation)
{
    start(std::move(utf8), nullptr, generation);
}

void NameCollector::collectCopy(QByteArrayView utf8, quint64 generation)
{
    if (isCurrent(generation))
        return;
    auto copy = std::make_shared<const PageCopy>(utf8);
    QByteArray bytes = copy->bytes();
    start(std::move(bytes), std::move(copy), generation);
}

void NameCollector::start(QByteArray utf8, std::shared_ptr<const void> owner, quint64 generation)
{
    {
        std::lock_guard lock(m_mutex);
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
