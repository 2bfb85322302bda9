// The engine side of the hook layer: the run that the transformation code opens when its
// options name observers.
#pragma once

#include "core/xml/EngineHooks.h"
#include "core/xml/XmlEngine_p.h"

#include <vector>

namespace xml::detail {

// One observed run. It makes the run's context itself: from then until it goes, the engine's
// hook switch is on and every other context of the process waits (newTransformContext).
class HookedRun : public hooks::Run {
public:
    HookedRun(std::vector<hooks::Observer*> observers, JobControl* control, ErrorScope& scope);
    ~HookedRun();
    HookedRun(const HookedRun&) = delete;
    HookedRun& operator=(const HookedRun&) = delete;

    // nullptr when out of memory, or when control was stopped while another observed run
    // held the engine.
    xsltTransformContext* newContext(xsltStylesheet* style, xmlDoc* doc);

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
    void leaveTop();
    // The engine enters an empty template (a call without a body) and returns without leaving
    // it: that call ends with whatever the engine does next.
    void closeEmptyCall();

    std::vector<hooks::Observer*> m_observers;
    ErrorScope& m_scope;
    size_t m_unfilled = 0;  // frames from here on wait for their first step
    bool m_holdsEngine = false;
    bool m_begun = false;
    bool m_faulted = false;
};

}  // namespace xml::detail
