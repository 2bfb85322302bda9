// The thread that applies a stylesheet, so that a long or endless transformation neither
// freezes the window nor brings the program down.
#pragma once

#include "transform/ApplyStylesheet.h"

#include <QFuture>

#include <memory>

namespace transform {

// libxslt's template recursion limit (3000) needs about 1.5 MB of stack, more than Windows
// gives a thread by default; the margin covers sanitizer builds and deep XPath expressions.
constexpr qsizetype kWorkerStackSize = qsizetype(16) << 20;

// One applyStylesheet on the worker thread, under the engine's memory budget. The outcome
// arrives through future(); the engine's objects are freed on that thread after it was
// handed over, so nobody waits for that. Jobs run one after the other: a new one starts once
// the previous one has finished freeing, on the same long-lived thread.
class TransformJob {
public:
    TransformJob(QByteArray xmlUtf8, QByteArray xslUtf8, QString xslPath);
    ~TransformJob();  // a job still running is stopped; nobody waits for it
    TransformJob(const TransformJob&) = delete;
    TransformJob& operator=(const TransformJob&) = delete;

    QFuture<Outcome> future() const { return m_future; }
    bool isFinished() const { return m_future.isFinished(); }
    // Any thread, any number of times: the engine stops within moments.
    void stop();
    // Waits for the outcome.
    Outcome outcome() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    QFuture<Outcome> m_future;
};

}  // namespace transform
