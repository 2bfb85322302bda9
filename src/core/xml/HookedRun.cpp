#include "core/xml/HookedRun_p.h"
#include "core/xml/ContextGate_p.h"
#include "core/xml/XmlEngineParts_p.h"

#include <libxslt/xsltutils.h>

#include <mutex>

namespace xml {
namespace detail {
namespace {

thread_local HookedRun* t_run = nullptr;

void handleStep(xmlNodePtr cur, xmlNodePtr node, xsltTemplatePtr templ,
                xsltTransformContextPtr ctxt) noexcept
{
    HookedRun* run = t_run;
    if (!run || run->context() != ctxt || run->faulted())
        return;  // another context, on a thread of its own (xsl:sort and xsl:when read the switch)
    if (!guarded(&run->scope(), "the engine hook", [&] { run->step(cur, node, templ, ctxt); }))
        run->fault();
}

int handleAdd(xsltTemplatePtr templ, xmlNodePtr source) noexcept
{
    HookedRun* run = t_run;
    if (!run)
        return 0;  // the engine calls drop only for a non-zero answer
    bool added = false;
    if (!guarded(&run->scope(), "the engine hook", [&] { added = run->add(templ, source); }))
        run->fault();
    return added ? 1 : 0;
}

void handleDrop() noexcept
{
    HookedRun* run = t_run;
    if (!run)
        return;
    if (!guarded(&run->scope(), "the engine hook", [&] { run->drop(); }))
        run->fault();
}

void installHooks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static void* block[3] = {reinterpret_cast<void*>(&handleStep),
                                 reinterpret_cast<void*>(&handleAdd),
                                 reinterpret_cast<void*>(&handleDrop)};
        xsltSetDebuggerCallbacks(3, block);
    });
}

bool isTopLevel(const xmlNode* n)
{
    return n->parent && n->parent->parent && n->parent->parent->type == XML_DOCUMENT_NODE;
}

}  // namespace

HookedRun::HookedRun(std::vector<hooks::Observer*> observers, JobControl* control,
                     ErrorScope& scope, std::function<qsizetype(const xmlNode*)> sourceLine)
    : m_observers(std::move(observers)), m_scope(scope)
{
    m_control = control;
    m_sourceLine = std::move(sourceLine);
}

HookedRun::~HookedRun()
{
    end();
    if (m_gate.owns_lock()) {
        xsltSetDebuggerStatus(XSLT_DEBUG_NONE);
        m_gate.unlock();
    }
}

xsltTransformContext* HookedRun::newContext(xsltStylesheet* style, xmlDoc* doc, bool numbered)
{
    m_gate = std::unique_lock(contextGate(), std::defer_lock);
    if (!enterGate(m_gate, m_control))
        return nullptr;
    installHooks();
    // The engine numbers the document's elements only while the switch is off: a document
    // whose numbers are still true is spared that walk.
    numbered = numbered && hasElementOrder(doc);
    if (numbered)
        xsltSetDebuggerStatus(XSLT_DEBUG_INIT);
    m_ctxt = xsltNewTransformContext(style, doc);
    // xsl:sort and xsl:when read the global while the run goes on, so it stays on until the
    // run ends; the context has its own copy.
    xsltSetDebuggerStatus(XSLT_DEBUG_INIT);
    if (m_ctxt)
        m_ctxt->debugStatus = XSLT_DEBUG_INIT;
    return m_ctxt;
}

void HookedRun::begin()
{
    if (m_begun || !m_ctxt)
        return;
    m_begun = true;
    t_run = this;
    for (hooks::Observer* o : m_observers)
        if (!guarded(&m_scope, "the engine hook", [&] { o->started(*this); })) {
            fault();
            break;
        }
}

void HookedRun::end()
{
    if (!m_begun)
        return;
    m_begun = false;
    for (hooks::Observer* o : m_observers)
        if (!guarded(&m_scope, "the engine hook", [&] { o->ended(*this); }))
            m_faulted = true;
    t_run = nullptr;
}

void HookedRun::fault() noexcept
{
    m_faulted = true;
    if (m_ctxt)
        stopContext(m_ctxt);
}

void HookedRun::dropDeadCall()
{
    // After a template's call frame got its place, only the add of its body may come. Anything
    // else means the engine left the template without a drop: it gives none for an empty
    // template, and one only for a template that holds nothing but parameters.
    while (!m_frames.empty() && m_frames.back().kind == hooks::Frame::Kind::Call
           && m_frames.back().filled)
        drop();
}

void HookedRun::step(xmlNode* cur, xmlNode* node, xsltTemplate* templ, xsltTransformContext* ctxt)
{
    dropDeadCall();
    if (!m_mainOutput)
        m_mainOutput = ctxt->output;
    using Kind = hooks::Step::Kind;
    hooks::Step s;
    s.instruction = cur;
    s.node = node;
    s.templ = templ;
    s.ctxt = ctxt;
    hooks::Frame* top = m_frames.empty() ? nullptr : &m_frames.back();
    if (templ && cur == templ->elem && top && top->templ == templ && top->element == cur)
        s.kind = top->kind == hooks::Frame::Kind::Body ? Kind::TemplateStart : Kind::TemplateCall;
    else if (!templ && isTopLevel(cur))
        s.kind = Kind::Global;
    else
        s.kind = Kind::Instruction;

    for (; m_unfilled < m_frames.size(); ++m_unfilled) {
        hooks::Frame& f = m_frames[m_unfilled];
        f.filled = true;
        f.node = node;
        f.mode = ctxt->mode;
        f.modeURI = ctxt->modeURI;
        f.varsBase = ctxt->varsBase;
        f.varsNr = ctxt->varsNr;
        f.templNr = ctxt->templNr;
        for (hooks::Observer* o : m_observers)
            o->entered(f, *this);
    }
    if (top && s.kind != Kind::TemplateCall && s.kind != Kind::TemplateStart)
        top->sawBody = true;
    for (hooks::Observer* o : m_observers)
        o->step(s, *this);
}

bool HookedRun::add(xsltTemplate* templ, xmlNode* source)
{
    auto kind = templ ? hooks::Frame::Kind::Call : hooks::Frame::Kind::Sequence;
    // The engine enters a template twice in a row: once to call it, once, after pushing it, for
    // its body.
    const hooks::Frame* top = m_frames.empty() ? nullptr : &m_frames.back();
    if (templ && top && top->kind == hooks::Frame::Kind::Call && top->templ == templ
        && top->element == source && !top->sawBody && m_ctxt
        && m_ctxt->templNr == top->templNr + 1)
        kind = hooks::Frame::Kind::Body;
    else
        dropDeadCall();
    // Made in its place: a frame built beside and copied in cost a tenth of the hooks' time.
    hooks::Frame& f = m_frames.emplace_back();
    f.kind = kind;
    f.templ = templ;
    f.element = source;
    return true;
}

void HookedRun::drop()
{
    if (m_frames.empty())
        return;
    for (hooks::Observer* o : m_observers)
        o->left(m_frames.back(), *this);
    m_frames.pop_back();
    if (m_unfilled > m_frames.size())
        m_unfilled = m_frames.size();
}

}  // namespace detail
}  // namespace xml
