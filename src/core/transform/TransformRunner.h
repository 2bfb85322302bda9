// The thread that applies a stylesheet, so that a long or endless transformation neither
// freezes the window nor brings the program down.
#pragma once

#include "core/transform/ApplyStylesheet.h"
#include "core/xml/XPathQuery.h"

#include <QFuture>

#include <functional>
#include <memory>

namespace transform {

// libxslt's template recursion limit (3000) needs about 1.5 MB of stack, more than some
// systems give a thread by default; the margin covers sanitizer builds and deep XPath
// expressions.
constexpr qsizetype kWorkerStackSize = qsizetype(16) << 20;

// One applyStylesheet on the worker thread, under the engine's memory budget. The outcome
// arrives through future(); the engine's objects are freed on that thread after it was
// handed over, so nobody waits for that. Jobs run one after the other: a new one starts once
// the previous one has finished freeing, on the same long-lived thread.
class TransformJob {
public:
    TransformJob(QByteArray xmlUtf8, QByteArray xslUtf8, QString xslPath,
                 std::vector<xml::StylesheetParam> params = {});
    // Another job of the engine on the same thread, in the same order, under the same budget;
    // its outcome() is empty.
    using Task = std::function<void(xml::JobControl&)>;
    explicit TransformJob(Task task);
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

// Shows a modal progress box (label, one button cancelCaption) until work finishes; false
// when the user pressed the button first.
using ProgressWait = std::function<bool(const QString& label, const QString& cancelCaption,
                                        const QFuture<void>& work)>;

// The command Ctrl+G: applyStylesheet on a worker thread (see TransformJob above) while the calling
// thread keeps handling its events, so that the window stays painted. No command runs in the
// meantime: user input is held back until the end, and once the run has taken
// kProgressDelayMs, waitWithProgress shows "変換中です…" with "中止". After 中止 the run is
// stopped and the outcome is Stopped, whatever the engine did meanwhile.
Outcome runStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8, const QString& xslPath,
                      const ProgressWait& waitWithProgress,
                      const std::vector<xml::StylesheetParam>& params = {});

// An XPath expression on the XML pane's text, on the worker as Ctrl+G runs ("評価中です…" with
// "中止" after kProgressDelayMs). A text that does not parse is an Error with the parse
// message; a stopped evaluation is an Error saying so.
xml::XPathResult runXPath(const QByteArray& xmlUtf8, const QString& expression,
                          const QString& defaultPrefix, const ProgressWait& waitWithProgress);

// The stylesheet's top-level parameters, read on the worker; see xml::stylesheetParams.
using ParamList = std::optional<std::vector<xml::ParamDeclaration>>;
QFuture<ParamList> readStylesheetParams(const QByteArray& xslUtf8);

constexpr int kProgressDelayMs = 500;

}  // namespace transform
