#include "core/xml/ContextGate_p.h"

#include <libxml/tree.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include <mutex>

namespace xml::detail {

std::shared_mutex& contextGate()
{
    static std::shared_mutex gate;
    return gate;
}

bool hasElementOrder(const xmlDoc* doc)
{
    const xmlNode* root = doc ? xmlDocGetRootElement(const_cast<xmlDoc*>(doc)) : nullptr;
    return root && root->content;
}

xsltTransformContext* newTransformContext(xsltStylesheet* style, xmlDoc* doc, bool numbered)
{
    if (!numbered || !hasElementOrder(doc)) {
        std::shared_lock lock(contextGate());
        return xsltNewTransformContext(style, doc);
    }
    std::unique_lock lock(contextGate());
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
