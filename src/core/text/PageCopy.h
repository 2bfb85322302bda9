// A copy of a large text in pages of its own, for a reader on another thread. A transient copy
// taken from the heap would stay resident after it is freed: the heap keeps its top padding
// (tens of megabytes, set for the transformation's growth) instead of giving it back. These
// pages go back to the system as soon as the copy is gone.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace text {

class PageCopy {
public:
    explicit PageCopy(QByteArrayView bytes);
    ~PageCopy();
    PageCopy(const PageCopy&) = delete;
    PageCopy& operator=(const PageCopy&) = delete;

    // The bytes without a copy; valid while this object lives.
    QByteArray bytes() const;

private:
    char* m_data = nullptr;
    qsizetype m_size = 0;
    QByteArray m_heap;  // where no pages could be had
};

}  // namespace text
