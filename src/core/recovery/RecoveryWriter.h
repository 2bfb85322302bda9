// The worker that writes recovery snapshots off the user-interface thread. Only the latest
// request matters: a newer one replaces a request that has not started yet.
#pragma once

#include "core/recovery/RecoveryFile.h"
#include "core/ui/PaneText.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace recovery {

// A snapshot whose texts are still in the panes' own form.
struct RawSnapshot {
    qint64 savedAt = 0;
    QString xmlPath;
    QString xslPath;
    RawPaneText xmlText;
    RawPaneText xslText;
};

class Writer {
public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    // The texts are raw pane texts, converted on the worker.
    void write(const QString& path, const RawSnapshot& s);
    void remove(const QString& path);
    // Drops a request that has not started yet.
    void cancelPending();
    // Until no request is pending or under way.
    void waitIdle();
    bool lastWriteOk() const;
    // Called on the worker after each write with its outcome; set before the first request.
    void setOnWritten(std::function<void(bool ok)> onWritten)
    {
        m_onWritten = std::move(onWritten);
    }

private:
    struct Job {
        enum Kind { Write, Remove } kind = Write;
        QString path;
        RawSnapshot snapshot;
    };

    void submit(Job job);
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    bool m_lastOk = true;
    std::function<void(bool)> m_onWritten;
    std::thread m_thread;
};

}  // namespace recovery
