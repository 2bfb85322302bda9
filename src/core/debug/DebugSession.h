// The stylesheet debugger's engine: one debug run, its state (running, stopped, ended), the
// decision where to stop, and what a stop shows. It follows the run through the engine hooks;
// at a stop the run's thread blocks until the window sends a command, and everything shown
// about the stop is taken there, on the run's thread, while the engine stands still.
#pragma once

#include "core/xml/EngineHooks.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace debug {

struct Breakpoint {
    enum class Pane { Xsl, Xml };
    Pane pane = Pane::Xsl;
    qsizetype line = 0;  // 1-based
    QString condition;   // an XPath expression; empty: always
    bool enabled = true;
    // An included or imported module's URL, as a stop names it; empty: the XSL pane's
    // stylesheet (Pane::Xsl only).
    QString file;
    bool operator==(const Breakpoint&) const = default;
};

// One variable or parameter as the variables view lists it.
struct Variable {
    QString name;
    bool parameter = false;
    bool computed = true;  // false: the engine has not evaluated it yet
    QString kind;          // "ノードセット", "文字列", "数値", "真偽値", "結果ツリー"
    QString value;         // cut after kValueChars; a node-set: its count
    bool cut = false;      // value holds only the start; wholeValue gives the rest
    QStringList nodes;     // a node-set's first nodes (paths), at most kListedNodes
    bool operator==(const Variable&) const = default;
};
constexpr qsizetype kValueChars = 200;
constexpr qsizetype kListedNodes = 20;

// One template frame as the call stack lists it.
struct StackFrame {
    QString name;      // the match pattern, else the name
    QString mode;
    QString file;      // the module's URL; empty for the stylesheet of the XSL pane
    qsizetype line = 0;     // where the frame is: its current instruction
    QString nodePath;  // the current node, such as /catalog/item[3]
    qsizetype nodeLine = 0;  // the node's line in the XML pane; 0 when it is not from there
    std::vector<Variable> variables;  // parameters and local variables in order
};

struct Watch {
    QString expression;
    QString kind;   // as Variable::kind, or "エラー"
    QString value;
};

// What the window shows at a stop.
struct Stop {
    int serial = 0;  // one higher at every stop of a session
    QString file;    // the module of the current instruction; empty: the XSL pane's stylesheet
    qsizetype line = 0;
    QString instruction;  // its name as written
    QString nodePath;
    qsizetype nodeLine = 0;
    int depth = 0;  // template frames
    std::vector<StackFrame> frames;  // innermost first
    std::vector<Variable> globals;
    std::vector<Watch> watches;  // evaluated in the innermost frame
    QString conditionError;  // a breakpoint's condition failed to evaluate: why
};

enum class Command { Continue, StepInto, StepOver, StepOut, RunToLine };

// Lines of the stylesheet text that hold the start of an instruction (a literal result
// element included), ascending; a breakpoint between them moves to the next one.
std::vector<qsizetype> instructionLines(const QByteArray& xslUtf8);

// The line where each element's start tag begins, for a stylesheet text: the engine knows only
// the line where a start tag ends (at most 65,535), so a tag over several lines is found by
// that line and its name.
class StartLines {
public:
    StartLines() = default;
    explicit StartLines(const QByteArray& xslUtf8);
    // 0 when the text has no such element.
    qsizetype of(qsizetype engineLine, const QByteArray& qualifiedName) const;
    bool empty() const { return m_lines.empty(); }

private:
    std::unordered_map<std::string, qsizetype> m_lines;  // "engine line:name" -> start line
};
// The line a breakpoint on line stops at: the first instruction line at or after it; 0: none.
qsizetype breakLine(const std::vector<qsizetype>& lines, qsizetype line);

class Session : public xml::hooks::Observer {
public:
    enum class State { Idle, Running, Stopped, Ended };

    // sourceLine gives a source node's true line in the XML pane (0: not from there).
    using SourceLine = std::function<qsizetype(const _xmlNode*)>;
    explicit Session(SourceLine sourceLine = {});
    ~Session() override;

    // Any thread.
    void setBreakpoints(std::vector<Breakpoint> breakpoints);
    void setWatches(QStringList expressions);
    // At the next instruction, whatever the breakpoints.
    void setStopAtStart(bool on);
    // The text of the stylesheet the run compiles (the XSL pane's), for the true lines of its
    // instructions; without it a start tag over several lines counts on its last line.
    void setStylesheetText(const QByteArray& xslUtf8);
    State state() const;
    // Resumes a stopped run; false when it is not stopped. RunToLine goes to the first
    // instruction at or after line of the XSL pane's stylesheet.
    bool resume(Command command, qsizetype line = 0);
    // Ends the run: a stopped run wakes and stops, a running one stops at its next step.
    void stop();

    // Called on the run's thread at every stop, after the stop is filled in; the run stays
    // stopped until resume or stop.
    std::function<void(const Stop&)> onStop;
    // Called on the run's thread once the engine has returned.
    std::function<void()> onEnd;

    // For callers that wait (tests, benchmarks): the next stop after serial, or nullopt once
    // the run has ended.
    std::optional<Stop> waitForStop(int afterSerial);
    std::optional<Stop> lastStop() const;

    // While stopped, done on the run's thread (the caller waits): an expression in a frame
    // (0: innermost) with its variables in scope; the output written so far (UTF-8, whatever
    // encoding the output names); a variable's whole value. Empty answers when the run is not
    // stopped.
    Watch evaluate(const QString& expression, int frame = 0);
    std::optional<QByteArray> outputSoFar();
    QString wholeValue(int frame, const QString& name);

    // The engine side.
    void started(xml::hooks::Run& run) override;
    void step(const xml::hooks::Step& step, xml::hooks::Run& run) override;
    void entered(const xml::hooks::Frame& frame, xml::hooks::Run& run) override;
    void left(const xml::hooks::Frame& frame, xml::hooks::Run& run) override;
    void ended(xml::hooks::Run& run) override;

    // One template frame as the session follows it: indexes into the run's frames, and the
    // frame's current instruction and node.
    struct Place {
        size_t callIndex = 0;
        size_t frameIndex = 0;
        const _xmlNode* inst = nullptr;
        const _xmlNode* node = nullptr;
    };

private:
    bool shouldStop(const xml::hooks::Step& step, xml::hooks::Run& run, QString* conditionError);
    void holdAt(const xml::hooks::Step& step, xml::hooks::Run& run, const QString& conditionError);
    Stop describe(const xml::hooks::Step& step, xml::hooks::Run& run);
    void runOnEngine(std::function<void()> task);

    SourceLine m_sourceLine;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Idle;
    std::vector<Breakpoint> m_breakpoints;
    QStringList m_watches;
    std::atomic<bool> m_breakpointsChanged {true};
    bool m_stopAtStart = false;
    std::atomic<bool> m_stopRequested {false};
    std::optional<Command> m_command;
    qsizetype m_commandLine = 0;
    std::deque<std::function<void()>> m_tasks;
    std::optional<Stop> m_lastStop;
    int m_serial = 0;

    // The run's thread only.
    enum class Mode { Run, Into, Over, Out, ToTarget, Ending };
    Mode m_mode = Mode::Run;
    int m_stopTemplNr = 0;
    const _xmlNode* m_target = nullptr;
    struct Resolved {
        const _xmlNode* inst;
        QString condition;
    };
    std::vector<Resolved> m_xslBreaks;  // by instruction
    std::unordered_set<const _xmlNode*> m_xslBreakNodes;
    std::vector<Breakpoint> m_xmlBreaks;
    const _xmlDoc* m_mainStyle = nullptr;
    QByteArray m_styleText;
    StartLines m_startLines;
    qsizetype lineOf(const _xmlNode* instruction) const;
    std::vector<std::pair<qsizetype, const _xmlNode*>> m_instructions;  // the main module's
    // Every other module's, by URL, found when a breakpoint names it.
    std::unordered_map<std::string, std::vector<std::pair<qsizetype, const _xmlNode*>>> m_modules;
    const std::vector<std::pair<qsizetype, const _xmlNode*>>& instructionsOf(const QString& file);
    void resolveBreakpoints();
    std::vector<Place> m_places;
    const xml::hooks::Step* m_current = nullptr;
    xml::hooks::Run* m_run = nullptr;
};

}  // namespace debug
