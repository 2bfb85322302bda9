// How the rules, the trace and the profile name a template rule's module, mode and name.
#pragma once

#include "core/xml/XmlEngine_p.h"

#include <QUrl>

namespace xml::detail {

// "{uri}local" for a name in a namespace, "local" otherwise; empty for none.
inline QString expandedName(const xmlChar* local, const xmlChar* uri)
{
    if (!local)
        return QString();
    return uri ? QLatin1Char('{') + fromXml(uri) + QLatin1Char('}') + fromXml(local)
               : fromXml(local);
}

// The file of the module that holds node: empty for the stylesheet itself (mainUrl).
inline QString moduleOfNode(const xmlNode* node, const xmlChar* mainUrl)
{
    const xmlChar* url = node && node->doc ? node->doc->URL : nullptr;
    if (!url || (mainUrl && xmlStrEqual(url, mainUrl)))
        return QString();
    const QUrl u = QUrl::fromEncoded(QByteArray(reinterpret_cast<const char*>(url)));
    return u.isLocalFile() ? u.toLocalFile() : u.toString();
}

inline QString moduleOf(const xsltTemplate* templ, const xmlChar* mainUrl)
{
    return moduleOfNode(templ->elem, mainUrl);
}

}  // namespace xml::detail
