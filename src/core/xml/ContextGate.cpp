#include "core/xml/ContextGate_p.h"

#include <libxml/tree.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include "core/xml/EngineJob.h"

#include <chrono>
#include <mutex>

namespace xml::detail {

std::shared_timed_mutex& contextGate()
{
    static std::shared_timed_mutex gate;
    return gate;
}

namespace {

// A debug run may hold the gate for as long as the user looks at a stop; a waiter that is
// stopped meanwhile gives up instead of waiting for it.
template <class Lock, class TryFor>
bool waitAtGate(Lock& lock, JobControl* control, TryFor tryFor)
{
    if (!control) {
        lock.lock();
        return true;
    }
    while (!tryFor()) {
        if (control->stopRequested() || control->outOfMemory())
            return false;
    }
    return true;
}

constexpr std::chrono::milliseconds kLookAgain {50};

}  // namespace

bool enterGate(std::shared_lock<std::shared_timed_mutex>& lock, JobControl* control)
{
    return waitAtGate(lock, control, [&] { return lock.try_lock_for(kLookAgain); });
}

bool enterGate(std::unique_lock<std::shared_timed_mutex>& lock, JobControl* control)
{
    return waitAtGate(lock, control, [&] { return lock.try_lock_for(kLookAgain); });
}

bool hasElementOrder(const xmlDoc* doc)
{
    const xmlNode* root = doc ? xmlDocGetRootElement(const_cast<xmlDoc*>(doc)) : nullptr;
    return root && root->content;
}

xsltTransformContext* newTransformContext(xsltStylesheet* style, xmlDoc* doc, bool numbered,
                                          JobControl* control)
{
    if (!numbered || !hasElementOrder(doc)) {
        std::shared_lock lock(contextGate(), std::defer_lock);
        if (!enterGate(lock, control))
            return nullptr;
        return xsltNewTransformContext(style, doc);
    }
    std::unique_lock lock(contextGate(), std::defer_lock);
    if (!enterGate(lock, control))
        return nullptr;
    // Under the exclusive gate no debug run holds the global: it is NONE here.
    const int status = xslDebugStatus;
    xslDebugStatus = XSLT_DEBUG_RUN_RESTART;
    xsltTransformContext* ctxt = xsltNewTransformContext(style, doc);
    xslDebugStatus = status;
    if (ctxt)
        ctxt->debugStatus = status;
    return ctxt;
}

}  // namespace xml::detail
