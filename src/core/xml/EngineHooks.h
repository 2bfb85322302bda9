// Watching a transformation as it runs: the engine's instruction hooks, shared by everything
// that follows a run (the debugger, a trace, a profile). A run that asks for no observer
// installs nothing and runs exactly as fast as before.
//
// The engine calls one process-wide set of hooks; this layer owns them and hands each call to
// the observers of the run on whose thread it happens. Observers see raw engine types (declared
// here only); a user that reads them includes the engine's headers itself.
#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

struct _xmlNode;
struct _xmlDoc;
struct _xsltTemplate;
struct _xsltTransformContext;

namespace xml {

class JobControl;

namespace hooks {

// One sequence constructor the engine entered. A template gives two in a row: the call (kind
// Call, entered before the engine pushes the template) and its body (kind Body, after the push,
// with its parameters bound); an empty template gives only the call.
struct Frame {
    enum class Kind { Call, Body, Sequence };
    Kind kind = Kind::Sequence;
    const _xsltTemplate* templ = nullptr;  // nullptr for a Sequence (xsl:if, xsl:for-each, ...)
    const _xmlNode* element = nullptr;     // the template's element, or the sequence's first node
    // Taken at the first instruction after the frame was entered: the engine keeps an outer
    // frame's variable base only as a local of its own, so this is the one place to see it.
    bool filled = false;
    const _xmlNode* node = nullptr;          // the current node
    const unsigned char* mode = nullptr;     // the current mode, local part and URI
    const unsigned char* modeURI = nullptr;
    int varsBase = 0;  // the frame's variables are the engine's varsTab[varsBase, next frame's)
    int varsNr = 0;
    int templNr = 0;   // the engine's template stack depth
    bool sawBody = false;  // an instruction other than the template's start ran in it
};

// One call of the before-instruction hook.
struct Step {
    enum class Kind {
        Global,         // a top-level variable or parameter being evaluated
        TemplateCall,   // the template's element, before the engine pushed the template
        TemplateStart,  // the template's element again, parameters bound: its first stop
        Instruction,    // any instruction or literal result element
    };
    Kind kind = Kind::Instruction;
    _xmlNode* instruction = nullptr;
    _xmlNode* node = nullptr;  // the current source node
    _xsltTemplate* templ = nullptr;
    _xsltTransformContext* ctxt = nullptr;
};

class Run;

// What follows one run. Called on the run's thread; an exception ends at the hook's edge and
// fails the run with a message naming the hook.
class Observer {
public:
    virtual ~Observer() = default;
    // Before the first step; run.mainOutput() is not known yet.
    virtual void started(Run&) { }
    virtual void step(const Step&, Run&) { }
    // After a frame got its place (node, mode, variable base) filled in.
    virtual void entered(const Frame&, Run&) { }
    // Before the frame goes.
    virtual void left(const Frame&, Run&) { }
    // After the engine returned, whatever the outcome.
    virtual void ended(Run&) { }
};

// The state of one observed run, as the observers see it.
class Run {
public:
    const std::vector<Frame>& frames() const { return m_frames; }
    // The template frames, outermost first: a template's Body frame (its Call frame when the
    // template is empty). Their count is the stack depth the user sees.
    std::vector<const Frame*> templateFrames() const;
    // The run's main result document, taken when the first step came: while a variable's
    // value or an exsl:document is being built the engine's own output points elsewhere.
    _xmlDoc* mainOutput() const { return m_mainOutput; }
    _xsltTransformContext* context() const { return m_ctxt; }
    JobControl* control() const { return m_control; }
    // The line of a source node in the text it was parsed from: an element's start tag, also
    // beyond 65,535 (libxml2's own line is where the start tag ends). 0: not known.
    // The last few answers are remembered: the recorders of a run ask for the same node one
    // after the other, and the look-up searches a table of every node.
    qsizetype sourceLine(const _xmlNode* node) const
    {
        if (!m_sourceLine)
            return 0;
        KnownLine& k = m_lines[(reinterpret_cast<quintptr>(node) >> 4) & 63];
        if (k.node != node) {
            k.node = node;
            k.line = m_sourceLine(node);
        }
        return k.line;
    }

protected:
    std::function<qsizetype(const _xmlNode*)> m_sourceLine;
    struct KnownLine {
        const _xmlNode* node = nullptr;
        qsizetype line = 0;
    };
    mutable KnownLine m_lines[64];
    std::vector<Frame> m_frames;
    _xmlDoc* m_mainOutput = nullptr;
    _xsltTransformContext* m_ctxt = nullptr;
    JobControl* m_control = nullptr;
};

}  // namespace hooks
}  // namespace xml
