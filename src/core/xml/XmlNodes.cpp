#include "core/xml/XmlDocument.h"

#include "core/xml/XmlDocument_p.h"

#include <QHash>

#include <cstdint>
#include <mutex>

namespace xml {

using detail::ErrorScope;
using detail::fromXml;
using detail::kSaveOptions;
using detail::Owned;
using detail::serialise;

namespace {

// Nodes know their xmlDoc; this finds the store of the Document that owns it. libxslt uses
// the document's _private field itself, so the link is kept here: in shards, each with its
// own lock, as threads that run documents side by side each add and remove several per
// document.
struct RegistryShard {
    std::mutex mutex;
    QHash<const xmlDoc*, NodeStore*> stores;
};
constexpr std::size_t kRegistryShards = 32;

RegistryShard& registry(const xmlDoc* doc)
{
    // Never destroyed: a worker thread may still free documents while the program ends.
    static auto* shards = new RegistryShard[kRegistryShards];
    // Documents are allocated blocks: the low bits say nothing, the high ones are mixed in.
    const std::uint64_t mixed = std::uint64_t(reinterpret_cast<std::uintptr_t>(doc) >> 4)
        * 0x9e3779b97f4a7c15ull;
    return shards[(mixed >> 32) % kRegistryShards];
}

NodeStore* storeOf(const xmlNode* node)
{
    if (!node || !node->doc)
        return nullptr;
    RegistryShard& shard = registry(node->doc);
    std::lock_guard lock(shard.mutex);
    return shard.stores.value(node->doc, nullptr);
}

void registerDoc(const xmlDoc* doc, NodeStore* store)
{
    RegistryShard& shard = registry(doc);
    std::lock_guard lock(shard.mutex);
    shard.stores.insert(doc, store);
}

void unregisterDoc(const xmlDoc* doc)
{
    RegistryShard& shard = registry(doc);
    std::lock_guard lock(shard.mutex);
    shard.stores.remove(doc);
}

bool isAncestorOrSelf(const xmlNode* candidate, const xmlNode* node)
{
    for (; node; node = node->parent)
        if (node == candidate)
            return true;
    return false;
}

bool canBeChild(const xmlNode* n)
{
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        return true;
    default:
        return false;
    }
}

// Links n under parent before ref (at the end without one). Unlike xmlAddChild and
// xmlAddPrevSibling this never merges text nodes, which would free a node a caller holds.
void link(xmlNode* parent, xmlNode* n, xmlNode* ref)
{
    n->parent = parent;
    if (!ref) {
        n->prev = parent->last;
        n->next = nullptr;
        if (parent->last)
            parent->last->next = n;
        else
            parent->children = n;
        parent->last = n;
    } else {
        n->next = ref;
        n->prev = ref->prev;
        if (ref->prev)
            ref->prev->next = n;
        else
            parent->children = n;
        ref->prev = n;
    }
}

}  // namespace

// ---- Document::Impl -----------------------------------------------------------------------

void Document::Impl::release()
{
    // Before the document: a node's names may live in the document's dictionary.
    for (xmlNode* n : nodes.detached)
        xmlFreeNode(n);
    nodes.detached.clear();
    lines.clear();
    if (doc) {
        unregisterDoc(doc.get());
        doc.reset();
    }
}

void Document::Impl::reset()
{
    release();
    doc.reset(xmlNewDoc(BAD_CAST "1.0"));
    registerDoc(doc.get(), &nodes);
    error = ParseError();
    notes.clear();
    lines = detail::LineTable();
    hasDeclaration = false;
    declaredEncoding.clear();
}

void Document::Impl::adopt(xmlDoc* parsed)
{
    release();
    doc.reset(parsed);
    registerDoc(doc.get(), &nodes);
    if (doc->encoding)
        xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding =
        declaredEncoding.isEmpty() ? nullptr : xmlStrdup(detail::toXml(declaredEncoding));
}

// ---- Document -----------------------------------------------------------------------------

Document::Document()
{
    initEngine();
    d = std::make_unique<Impl>();
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

bool Document::isEmpty() const
{
    return xmlDocGetRootElement(d->doc.get()) == nullptr;
}

Node Document::documentElement() const
{
    return Node(xmlDocGetRootElement(d->doc.get()));
}

// Characters XML 1.0 cannot hold (controls other than tab, LF, CR; U+FFFE, U+FFFF; lone
// surrogates) become U+FFFD, so that what is written can always be read back.
static QString xmlCharactersOnly(const QString& value)
{
    QString out = value;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        if (QChar::isHighSurrogate(c) && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            ++i;  // a pair: one character beyond the BMP
            continue;
        }
        if (control || c == 0xFFFE || c == 0xFFFF || QChar::isSurrogate(c))
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

Node Document::createElement(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    // No namespace: a prefixed name would be written without its declaration, and the file
    // could not be read again.
    if (utf8.isEmpty() || utf8.contains(':') || xmlValidateName(detail::toXml(utf8), 0) != 0)
        return Node();
    xmlNode* n = xmlNewDocNode(d->doc.get(), nullptr, detail::toXml(utf8), nullptr);
    if (!n)
        return Node();
    d->nodes.keep(n);
    return Node(n);
}

std::vector<Node> Document::selectNodes(const QString& xpath) const
{
    std::vector<Node> nodes;
    const QByteArray expr = xpath.toUtf8();
    if (expr.isEmpty())
        return nodes;
    ErrorScope scope;  // an invalid expression is simply no match
    Owned<xmlXPathContext> ctxt(xmlXPathNewContext(d->doc.get()));
    if (!ctxt)
        return nodes;
    ctxt->node = reinterpret_cast<xmlNode*>(d->doc.get());
    Owned<xmlXPathObject> result(xmlXPathEval(detail::toXml(expr), ctxt.get()));
    if (!result || result->type != XPATH_NODESET || !result->nodesetval)
        return nodes;
    const xmlNodeSet* set = result->nodesetval;
    nodes.reserve(size_t(set->nodeNr));
    for (int i = 0; i < set->nodeNr; ++i)
        if (set->nodeTab[i] && set->nodeTab[i]->type == XML_ELEMENT_NODE)
            nodes.push_back(Node(set->nodeTab[i]));
    return nodes;
}

QString Document::text() const
{
    Owned<xmlChar> content(xmlNodeGetContent(reinterpret_cast<xmlNode*>(d->doc.get())));
    return fromXml(content.get());
}

_xmlDoc* Document::handle() const
{
    return d->doc.get();
}

// ---- Node ---------------------------------------------------------------------------------

QString Node::nodeName() const
{
    if (!m_node)
        return QString();
    switch (m_node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
        if (m_node->ns && m_node->ns->prefix)
            return fromXml(m_node->ns->prefix) + QLatin1Char(':') + fromXml(m_node->name);
        return fromXml(m_node->name);
    case XML_TEXT_NODE:
        return QStringLiteral("#text");
    case XML_CDATA_SECTION_NODE:
        return QStringLiteral("#cdata-section");
    case XML_COMMENT_NODE:
        return QStringLiteral("#comment");
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return QStringLiteral("#document");
    case XML_DOCUMENT_FRAG_NODE:
        return QStringLiteral("#document-fragment");
    default:  // processing instruction target, entity reference, doctype
        return fromXml(m_node->name);
    }
}

bool Node::isElement() const
{
    return m_node && m_node->type == XML_ELEMENT_NODE;
}

QString Node::text() const
{
    if (!m_node)
        return QString();
    Owned<xmlChar> content(xmlNodeGetContent(m_node));
    return fromXml(content.get());
}

void Node::setText(const QString& value)
{
    if (!m_node)
        return;
    const QByteArray utf8 = xmlCharactersOnly(value).toUtf8();
    switch (m_node->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE: {
        // xmlNodeSetContent would read "&..." as entity references and free the old
        // children that a caller may still hold: they are detached and kept instead.
        NodeStore* owner = storeOf(m_node);
        while (xmlNode* c = m_node->children) {
            xmlUnlinkNode(c);
            if (owner)
                owner->keep(c);
            else
                xmlFreeNode(c);
        }
        if (!utf8.isEmpty())
            link(m_node, xmlNewDocTextLen(m_node->doc, detail::toXml(utf8), int(utf8.size())),
                 nullptr);
        break;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        xmlNodeSetContentLen(m_node, detail::toXml(utf8), int(utf8.size()));
        break;
    default:
        break;
    }
}

QString Node::xml() const
{
    if (!m_node)
        return QString();
    xmlNode* node = m_node;
    Owned<xmlDoc> scratch;
    // An element below another one may use namespaces declared further up; a copy on its own
    // carries those declarations, so the markup parses again.
    if (node->type == XML_ELEMENT_NODE
        && !(node->parent && node->parent->type == XML_DOCUMENT_NODE)) {
        scratch.reset(xmlNewDoc(BAD_CAST "1.0"));
        xmlNode* copy = scratch ? xmlDocCopyNode(node, scratch.get(), 1) : nullptr;
        if (!copy)
            return QString();
        xmlDocSetRootElement(scratch.get(), copy);
        node = copy;
    }
    return QString::fromUtf8(serialise(node->doc, node, "UTF-8", kSaveOptions, true));
}

qsizetype Node::childCount() const
{
    qsizetype n = 0;
    if (m_node && m_node->type != XML_ENTITY_REF_NODE)
        for (const xmlNode* c = m_node->children; c; c = c->next)
            ++n;
    return n;
}

Node Node::child(qsizetype index) const
{
    if (!m_node || index < 0 || m_node->type == XML_ENTITY_REF_NODE)
        return Node();
    xmlNode* c = m_node->children;
    for (; c && index > 0; --index)
        c = c->next;
    return Node(c);
}

std::vector<Node> Node::children() const
{
    std::vector<Node> list;
    if (m_node && m_node->type != XML_ENTITY_REF_NODE)
        for (xmlNode* c = m_node->children; c; c = c->next)
            list.push_back(Node(c));
    return list;
}

Node Node::insertBefore(Node newChild, Node refChild)
{
    xmlNode* parent = m_node;
    xmlNode* n = newChild.m_node;
    xmlNode* ref = refChild.m_node;
    if (!parent || !n || parent->type != XML_ELEMENT_NODE || !canBeChild(n) || n->doc != parent->doc
        || isAncestorOrSelf(n, parent) || (ref && ref->parent != parent) || ref == n)
        return Node();
    NodeStore* owner = storeOf(parent);
    xmlUnlinkNode(n);
    if (owner)
        owner->forget(n);
    link(parent, n, ref);
    if (n->type == XML_ELEMENT_NODE)
        xmlReconciliateNs(n->doc, n);
    return newChild;
}

Node Node::appendChild(Node newChild)
{
    return insertBefore(newChild, Node());
}

Node Node::removeChild(Node oldChild)
{
    xmlNode* n = oldChild.m_node;
    if (!m_node || !n || n->parent != m_node || n->type == XML_ATTRIBUTE_NODE)
        return Node();
    xmlUnlinkNode(n);
    if (NodeStore* owner = storeOf(n))
        owner->keep(n);
    return oldChild;
}

}  // namespace xml
