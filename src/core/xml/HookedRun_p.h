// The engine side of the hook layer: the run that the transformation code opens when its
// options name observers.
#pragma once

#include "core/xml/EngineHooks.h"
#include "core/xml/XmlEngine_p.h"

#include <shared_mutex>
#include <vector>

namespace xml::detail {

// One observed run. It makes the run's context itself: from then until it goes, the engine's
// hook switch is on and the run holds the context gate exclusively, so every other context of
// the process waits (see ContextGate_p.h).
class HookedRun : public hooks::Run {
public:
    HookedRun(std::vector<hooks::Observer*> observers, JobControl* control, ErrorScope& scope,
              std::function<qsizetype(const xmlNode*)> sourceLine = {});
    ~HookedRun();
    HookedRun(const HookedRun&) = delete;
    HookedRun& operator=(const HookedRun&) = delete;

    // nullptr when out of memory, or when control was stopped while another observed run
    // held the engine. numbered: as for newTransformContext.
    xsltTransformContext* newContext(xsltStylesheet* style, xmlDoc* doc, bool numbered);

    // Between these two the hooks of the calling thread go to this run's observers.
    void begin();
    void end();

    // The hooks' bodies.
    void step(xmlNode* cur, xmlNode* node, xsltTemplate* templ, xsltTransformContext* ctxt);
    bool add(xsltTemplate* templ, xmlNode* source);
    void drop();
    // An observer threw: the run stops and fails with the message the scope took.
    void fault() noexcept;
    bool faulted() const { return m_faulted; }
    ErrorScope& scope() { return m_scope; }

private:
    std::vector<hooks::Observer*> m_observers;
    ErrorScope& m_scope;
    size_t m_unfilled = 0;  // frames from here on wait for their first step
    // Held from the context's making to the run's end: no other context is made meanwhile.
    std::unique_lock<std::shared_timed_mutex> m_gate;
    void dropDeadCall();
    bool m_begun = false;
    bool m_faulted = false;
};

}  // namespace xml::detail
