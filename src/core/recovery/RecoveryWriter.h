// The worker that writes recovery snapshots off the user-interface thread, into the journal
// (RecoveryJournal.h). Only the latest request matters: a newer one replaces a request that has
// not started yet.
#pragma once

#include "core/recovery/RecoveryJournal.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace recovery {

class Writer {
public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    // The texts are raw pane texts, written as they are; only those that are not the buffers
    // written last go to the file. Durable: on disk before the request counts as done;
    // otherwise done once the bytes are in the file (a crash of the process loses nothing of
    // them), to be made durable by sync().
    void write(const QString& path, const RawSnapshot& s, bool durable = true);
    void sync();
    void remove(const QString& path);
    // Drops a request that has not started yet.
    void cancelPending();
    // Until no request is pending or under way.
    void waitIdle();
    bool lastWriteOk() const;
    // Called on the worker after each write with its outcome; set before the first request.
    // Called on the writer's thread after every write; reason is the system's, when it failed.
    void setOnWritten(std::function<void(bool ok, const QString& reason)> onWritten)
    {
        m_onWritten = std::move(onWritten);
    }

private:
    struct Job {
        enum Kind { Write, Sync, Remove } kind = Write;
        QString path;
        RawSnapshot snapshot;
        bool durable = true;
    };

    void submit(Job job);
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    bool m_lastOk = true;
    std::function<void(bool, const QString&)> m_onWritten;
    Journal m_journal;  // the worker's own
    std::thread m_thread;
};

}  // namespace recovery
