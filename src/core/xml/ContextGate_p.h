// Every transformation context of the process is made here, behind one gate.
//
// Making a context numbers the elements of its source document for fast sorting (the engine
// does it whenever the process-global xslDebugStatus is XSLT_DEBUG_NONE): a walk over the whole
// tree, hundreds of milliseconds at 50 MB, that gives a kept, unchanged document exactly the
// numbers it already has. For such a document the status is switched away from NONE for the
// moment of creation and put back, on the context too, before anything runs.
//
// The gate is a shared/exclusive lock. A creation that leaves the global alone takes it shared,
// so that the batch threads, the XPath dock and the live run make contexts side by side; one
// that switches the global takes it exclusively, so that no other creation sees the switched
// value. A debug run, which keeps the global away from NONE for the whole run (the engine's
// hooks on), holds the gate exclusively from switching it on until it is back to NONE, and makes
// its own context inside with xsltNewTransformContext: every other creation waits meanwhile.
#pragma once

#include <libxslt/xsltInternals.h>

#include <mutex>
#include <shared_mutex>

namespace xml {
class JobControl;
}

namespace xml::detail {

std::shared_timed_mutex& contextGate();

// A context for doc. numbered: doc's elements carry the engine's order numbers from an earlier
// context and the tree has not changed since, so they are not made again. control, when given,
// ends a wait at the gate when it is stopped: nullptr then.
xsltTransformContext* newTransformContext(xsltStylesheet* style, xmlDoc* doc, bool numbered,
                                          JobControl* control = nullptr);

// Takes lock (on contextGate()) shared or exclusively, looking at control now and then while a
// debug run holds the gate; false when control was stopped first.
bool enterGate(std::shared_lock<std::shared_timed_mutex>& lock, JobControl* control);
bool enterGate(std::unique_lock<std::shared_timed_mutex>& lock, JobControl* control);

// Whether doc's elements carry order numbers (the root's at least; the engine numbers all of
// them at once and our own clearing takes all of them away).
bool hasElementOrder(const xmlDoc* doc);

}  // namespace xml::detail
