// The element and attribute names of the XML pane's document, for the completion list. They are
// collected on a low-priority thread of their own, once per text, never while a key is handled:
// the list reads what the last collection left.
#pragma once

#include "core/text/Completion.h"

#include <QByteArray>

#include <memory>
#include <mutex>

namespace transform {

class NameCollector {
public:
    NameCollector();
    ~NameCollector();  // waits for a collection under way
    NameCollector(const NameCollector&) = delete;
    NameCollector& operator=(const NameCollector&) = delete;

    // Collects from the text named `generation` unless that one is collected or under way.
    // The names of the former text stay until the new ones are in.
    void collect(QByteArray utf8, quint64 generation);
    // The same from a text that may change once this returns: it is copied first, outside the
    // heap, so that the copy's pages go back to the system as soon as the names are in.
    void collectCopy(QByteArrayView utf8, quint64 generation);
    // Whether the text named `generation` is collected or under way: no need to copy it again.
    bool isCurrent(quint64 generation) const;
    // What the last finished collection found; null before the first.
    std::shared_ptr<const completion::DocumentNames> names() const;
    // Until the collection under way has finished.
    void wait();

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const completion::DocumentNames> m_names;
    quint64 m_generation = 0;
    struct Pool;
    void start(QByteArray utf8, std::shared_ptr<const void> owner, quint64 generation);
    std::unique_ptr<Pool> m_pool;
};

}  // namespace transform
