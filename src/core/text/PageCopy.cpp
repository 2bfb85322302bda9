/*
 * Copies the bytes into an anonymous private mapping, or into a heap QByteArray when mapping fails
 * or the platform is not Unix. m_data tells which one is held.
 */
#include "core/text/PageCopy.h"

#include <algorithm>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <sys/mman.h>
#endif

namespace text {

namespace {

// mmap rejects a length of zero; the destructor must unmap the same length.
size_t mappedSize(qsizetype size)
{
    return size_t(std::max<qsizetype>(size, 1));
}

}  // namespace

PageCopy::PageCopy(QByteArrayView bytes) : m_size(bytes.size())
{
#if defined(Q_OS_UNIX)
    void* p = ::mmap(nullptr, mappedSize(m_size), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
        m_data = static_cast<char*>(p);
        if (m_size > 0)
            std::memcpy(m_data, bytes.data(), size_t(m_size));
        return;
    }
#endif
    m_heap = bytes.toByteArray();
}

PageCopy::~PageCopy()
{
#if defined(Q_OS_UNIX)
    if (m_data)
        ::munmap(m_data, mappedSize(m_size));
#endif
}

QByteArray PageCopy::bytes() const
{
    // fromRawData shares the pages without owning them.
    return m_data ? QByteArray::fromRawData(m_data, m_size) : m_heap;
}

}  // namespace text
