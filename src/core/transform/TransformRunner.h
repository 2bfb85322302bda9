// The thread that applies a stylesheet, so that a long or endless transformation neither
// freezes the window nor brings the program down.
#pragma once

#include "core/transform/ApplyStylesheet.h"
#include "core/xml/XPathQuery.h"

#include <QFuture>

#include <functional>
#include <memory>

namespace transform {

// libxslt's template recursion limit (3000) needs about 1.9 MB of stack, more than some
// systems give a thread by default; the deepest document the parser accepts needs at most
// 0.9 MB (the identity transformation of 1025 levels). The margin covers sanitizer builds and
// deep XPath expressions.
constexpr qsizetype kWorkerStackSize = qsizetype(16) << 20;

// Makes the process's heaps grow (and stay) in steps of 64 MiB, for threads that transform.
void growHeapInLargeSteps();

// One run (see runRequest) on the worker thread, under the engine's memory budget. The result
// arrives through future(); the engine's objects are freed on that thread after it was
// handed over, so nobody waits for that. Jobs run one after the other: a new one starts once
// the previous one has finished freeing, on the same long-lived thread.
//
// The worker keeps the last parsed XML text (see keptSourceBytes) while it costs less than a
// quarter of the physical memory, and a job whose text is that one transforms it without
// parsing: xmlGeneration names the text (see newSourceGeneration); with 0 a hash of it does.
// A job that was stopped, failed or ran out of memory leaves nothing kept. The kept document
// counts against the memory budget of the jobs that use it, as their own parse would.
class TransformJob {
public:
    // A run of a stylesheet; RunRequest::xmlFile and xslFile are not read. The request's
    // observers follow the run (the debugger); they must outlive it.
    explicit TransformJob(RunRequest request);
    // Another job of the engine on the same thread, in the same order, under the same budget;
    // its result() is empty.
    using Task = std::function<void(xml::JobControl&)>;
    explicit TransformJob(Task task);
    // A job on the XML text's document, kept or parsed as for a transformation (and kept
    // after it under the same rule, unless stopped or out of memory). The task must leave the
    // tree as it found it; its result() is empty.
    using SourceTask = std::function<void(const Source&, xml::JobControl&)>;
    TransformJob(QByteArray xmlUtf8, quint64 xmlGeneration, SourceTask task,
                 QString xmlPath = QString());
    ~TransformJob();  // a job still running is stopped; nobody waits for it
    TransformJob(const TransformJob&) = delete;
    TransformJob& operator=(const TransformJob&) = delete;

    QFuture<RunResult> future() const { return m_future; }
    bool isFinished() const { return m_future.isFinished(); }
    // Any thread, any number of times: the engine stops within moments.
    void stop();
    // The job runs to its end even after this object is gone (its result still arrives
    // through future()).
    void letRun() { m_letRun = true; }
    // Waits for the result.
    RunResult result() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    QFuture<RunResult> m_future;
    bool m_letRun = false;
};

// Shows a modal progress box (label, one button cancelCaption) until work finishes; false
// when the user pressed the button first.
using ProgressWait = std::function<bool(const QString& label, const QString& cancelCaption,
                                        const QFuture<void>& work)>;

// The run of Ctrl+G: the request on the worker thread (see TransformJob above) while the
// calling thread keeps handling its events, so that the window stays painted. No command runs
// in the meantime: user input is held back until the end, and once the run has taken
// kProgressDelayMs, waitWithProgress shows "変換中です…" with "中止". After 中止 the run is
// stopped and the result is Stopped, whatever the engine did meanwhile. The worker lets go of
// the request's XML text once it is parsed: a caller that hands it over spares its memory.
RunResult runStylesheet(RunRequest request, const ProgressWait& waitWithProgress);

// Waits for work as Ctrl+G waits for its run: input held back, after kProgressDelayMs the
// progress box with label and "中止". False when the user pressed 中止 first.
bool waitLikeARun(const QFuture<void>& work, const QString& label,
                  const ProgressWait& waitWithProgress);

// An XPath expression on the XML pane's text, on the worker as Ctrl+G runs ("評価中です…" with
// "中止" after kProgressDelayMs), on the document the worker kept for xmlGeneration when it
// has it. A text that does not parse is an Error with the parse message; a stopped evaluation
// is an Error saying so.
xml::XPathResult runXPath(QByteArray xmlUtf8, quint64 xmlGeneration, const QString& expression,
                          const QString& defaultPrefix, const ProgressWait& waitWithProgress,
                          const QString& xmlPath = QString());

// The stylesheet's top-level parameters, read on the worker; see xml::stylesheetParams.
using ParamList = std::optional<std::vector<xml::ParamDeclaration>>;
// With path (the stylesheet's file, or empty), the parameters of its whole import tree.
QFuture<ParamList> readStylesheetParams(const QByteArray& xslUtf8, const QString& path = QString(),
                                        bool wholeTree = false);

// A number no other text of this process has: a pane takes a new one at every change.
quint64 newSourceGeneration();
// The kept document goes (freed on the worker) if it is the text of that generation: its pane
// changed or closed.
void forgetSource(quint64 xmlGeneration);
// The kept document goes, whatever text it came from: an engine setting changed.
void forgetKeptSource();
// The engine memory the kept document holds; 0 when none is kept.
qsizetype keptSourceBytes();

constexpr int kProgressDelayMs = 500;
// How long 中止 waits for the engine to end before the run is reported stopped anyway.
constexpr int kStopWaitMs = 600;

}  // namespace transform
