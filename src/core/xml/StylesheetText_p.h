// The compiled stylesheet keeps no xsl:text element: the engine puts the element's text in its
// place and drops it. Before a module is compiled, each text node of an xsl:text is marked with
// the element's line, so that what it writes is named after the element that wrote it.
#pragma once

#include "core/xml/XmlEngine_p.h"

#include <libxslt/xslt.h>

namespace xml::detail {

// The mark's address is what counts; nothing else of ours or the engine's sets a stylesheet
// text node's _private.
inline const char kXslTextMark = 0;

inline void markXslText(xmlNode* n)
{
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (n->ns && xmlStrEqual(n->ns->href, XSLT_NAMESPACE)
            && xmlStrEqual(n->name, BAD_CAST "text")) {
            const long line = xmlGetLineNo(n);
            for (xmlNode* t = n->children; t; t = t->next)
                if (t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) {
                    t->_private = const_cast<char*>(&kXslTextMark);
                    // The line of a text node is its own field up to 65,535 (beyond that the
                    // field would point at another one).
                    if (line > 0 && line < 65535)
                        t->line = static_cast<unsigned short>(line);
                }
            continue;
        }
        markXslText(n->children);
    }
}

inline void markXslText(xmlDoc* doc)
{
    if (doc)
        markXslText(doc->children);
}

// A text node of the compiled stylesheet that an xsl:text held.
inline bool fromXslText(const xmlNode* text)
{
    return text && text->_private == &kXslTextMark;
}

}  // namespace xml::detail
