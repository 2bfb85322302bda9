/*
 * Runs one XPath expression against a loaded document and lists the parameters a stylesheet
 * declares. An evaluation builds a throwaway XSLT context around an empty stylesheet, binds
 * prefixes, compiles and runs the expression, then copies the value into plain strings, so the
 * result holds no engine memory. The parameter functions parse the stylesheet text and read its
 * top-level elements; the tree variant also follows imports and includes through files,
 * recursively, then merges repeated names. Both halves share the XSLT namespace constant and cut
 * long text to fixed lengths.
 */
#include "core/xml/XPathQuery.h"

#include "core/xml/ContextGate_p.h"
#include "core/xml/EngineMessages_p.h"
#include "core/xml/XmlDocument_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <libxml/hash.h>
#include <libxml/xpathInternals.h>
#include <libxslt/xsltutils.h>

namespace xml {

using detail::fromXml;
using detail::Owned;

namespace {

constexpr char kXsltNamespace[] = "http://www.w3.org/1999/XSL/Transform";

// The usual prefixes of the EXSLT modules; the document's own declarations come after them
// and win.
constexpr std::pair<const char*, const char*> kExsltPrefixes[] = {
    {"exsl", "http://exslt.org/common"},
    {"math", "http://exslt.org/math"},
    {"set", "http://exslt.org/sets"},
    {"str", "http://exslt.org/strings"},
    {"date", "http://exslt.org/dates-and-times"},
    {"dyn", "http://exslt.org/dynamic"},
    {"func", "http://exslt.org/functions"},
    {"saxon", "http://icl.com/saxon"},
};

QString qualifiedName(const xmlNode* n)
{
    const QString local = fromXml(n->name);
    if (n->ns && n->ns->prefix)
        return fromXml(n->ns->prefix) + QLatin1Char(':') + local;
    return local;
}

// White space goes first, so the limit counts what is shown: a text of 200 characters comes out as
// its first 80 and the ellipsis, 81 in all.
QString oneLine(QString s)
{
    s = s.simplified();
    if (s.size() > kShortValueChars)
        s = s.left(kShortValueChars) + QStringLiteral("…");
    return s;
}

// The start of a node's string value, without building all of it (a root's is the document).
QString shortText(const xmlNode* top)
{
    QByteArray text;
    // The limit here is in bytes: more than 320 bytes of UTF-8 hold at least 80 characters, as one
    // takes at most four. Whole text nodes are appended, so a character is never cut in the
    // middle, but one huge node is still copied in full.
    const auto enough = [&text] { return text.size() > kShortValueChars * 4; };
    const xmlNode* n = top->children;
    while (n && !enough()) {
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
            text += reinterpret_cast<const char*>(n->content);
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        // After a leaf, climb until a node has a sibling. Stopping at top keeps the walk out of
        // top's own siblings. For <a>x<b>y</b>z</a> it reads x, goes down to y, climbs to b and
        // reads z, giving "xyz".
        while (n && n != top && !n->next)
            n = n->parent;
        if (!n || n == top)
            break;
        n = n->next;
    }
    return oneLine(QString::fromUtf8(text));
}

XPathNode describeNode(const Document& doc, const xmlNode* n)
{
    XPathNode row;
    // This test must come before anything else is read: xmlNs shares only the position of its type
    // field with xmlNode, so name, content or parent read through n would be other data.
    if (n->type == XML_NAMESPACE_DECL) {
        // In a node-set a namespace node is a copy whose next points at its element.
        const auto* ns = reinterpret_cast<const xmlNs*>(n);
        row.kind = QStringLiteral("名前空間");
        row.name = fromXml(ns->prefix);
        row.value = oneLine(fromXml(ns->href));
        const auto* parent = reinterpret_cast<const xmlNode*>(ns->next);
        row.line = parent && parent->type == XML_ELEMENT_NODE ? doc.lineOf(parent) : 0;
        return row;
    }
    row.line = doc.lineOf(n);
    switch (n->type) {
    case XML_ELEMENT_NODE:
        row.kind = QStringLiteral("要素");
        row.name = qualifiedName(n);
        row.value = shortText(n);
        break;
    case XML_ATTRIBUTE_NODE:
        row.kind = QStringLiteral("属性");
        row.name = qualifiedName(n);
        row.value = shortText(n);
        break;
    case XML_TEXT_NODE:
        row.kind = QStringLiteral("テキスト");
        row.value = oneLine(fromXml(n->content));
        break;
    case XML_CDATA_SECTION_NODE:
        row.kind = QStringLiteral("CDATA");
        row.value = oneLine(fromXml(n->content));
        break;
    case XML_COMMENT_NODE:
        row.kind = QStringLiteral("コメント");
        row.value = oneLine(fromXml(n->content));
        break;
    case XML_PI_NODE:
        row.kind = QStringLiteral("処理命令");
        row.name = fromXml(n->name);
        row.value = oneLine(fromXml(n->content));
        break;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        row.kind = QStringLiteral("文書");
        row.line = 0;
        row.value = shortText(n);
        break;
    default:
        row.kind = QStringLiteral("ノード");
        break;
    }
    return row;
}

// The result keeps its default type, Error. The fallback text serves when the engine failed
// without leaving a message.
XPathResult failure(detail::ErrorScope& scope, const char* fallback)
{
    XPathResult r;
    r.value = describeTransform(
        detail::messagesOf(scope.messages(), QString(), EngineMessage::Stage::Transform));
    if (r.value.isEmpty())
        r.value = QString::fromUtf8(fallback);
    return r;
}

}  // namespace

XPathResult evaluateXPath(const Document& doc, const QString& expression,
                          const QString& defaultPrefix, JobControl* control)
{
    initEngine();
    xmlDoc* const d = doc.handle();
    const xmlNode* root = d ? xmlDocGetRootElement(d) : nullptr;
    if (!root) {
        XPathResult r;
        r.value = QStringLiteral("The document is empty.");
        return r;
    }
    // Declared before the parse and the context, so it gathers the messages of every step and
    // outlives ctxt, which is given its address as the error handler's data.
    detail::ErrorScope scope;
    // An empty stylesheet gives a context with everything a stylesheet's expressions have.
    static const QByteArray kEmptyStylesheet =
        QByteArray("<xsl:stylesheet version='1.0' xmlns:xsl='") + kXsltNamespace + "'/>";
    Owned<xmlDoc> styleDoc(xmlReadMemory(kEmptyStylesheet.constData(), int(kEmptyStylesheet.size()),
                                         nullptr, nullptr, XML_PARSE_NONET));
    Owned<xsltStylesheet> style(styleDoc ? xsltParseStylesheetDoc(styleDoc.get()) : nullptr);
    // A compiled stylesheet owns its document and frees it with itself; without the release it
    // would be freed twice. When compiling fails, styleDoc still owns it.
    if (style)
        styleDoc.release();
    // The tree never changes: numbers an earlier evaluation or run left are still true.
    Owned<xsltTransformContext> ctxt(
        style ? detail::newTransformContext(style.get(), d, true, control) : nullptr);
    // A missing context after a stop request is reported as stopped, not as a lack of memory.
    if (control && !ctxt && control->stopRequested()) {
        XPathResult r;
        r.stopped = true;
        return r;
    }
    if (!ctxt || !ctxt->xpathCtxt)
        return failure(scope, "out of memory");
    xsltSetCtxtSecurityPrefs(detail::securityPrefs(), ctxt.get());
    xsltSetTransformErrorFunc(ctxt.get(), &scope, detail::xsltTextHandler);
    xmlXPathContext* xp = ctxt->xpathCtxt;
    // The context node is the document node above the root element, so for <a><b/></a> both "a/b"
    // and "/a/b" find b. ctxt->node gets the same node below, because XSLT's current() reads it
    // from there.
    xp->node = reinterpret_cast<xmlNode*>(d);
    xp->doc = d;
    xp->contextSize = 1;
    xp->proximityPosition = 1;
    ctxt->node = reinterpret_cast<xmlNode*>(d);

    // The context's namespace table is the stylesheet's, which the context does not free; the
    // bindings of this evaluation go into a table of its own, freed here.
    struct OwnNamespaces {
        xmlXPathContext* xp;
        xmlHashTablePtr borrowed;
        explicit OwnNamespaces(xmlXPathContext* c) : xp(c), borrowed(c->nsHash)
        {
            // With no table set, the first registration creates a fresh one. Adding to the
            // borrowed table instead would change the stylesheet's.
            xp->nsHash = nullptr;
        }
        // Declared after ctxt, this object is destroyed before it, so the context has its borrowed
        // table back by the time it is freed. The deallocator frees the URI copies that
        // registration made.
        ~OwnNamespaces()
        {
            if (xp->nsHash)
                xmlHashFree(xp->nsHash, xmlHashDefaultDeallocator);
            xp->nsHash = borrowed;
        }
    } ownNamespaces(xp);

    XPathResult result;
    // Registering a prefix again replaces its URI, so the order of these three steps is the order
    // of precedence: a root element that binds "str" to a URI of its own hides the EXSLT one.
    // These built-in bindings are not listed in the result.
    for (const auto& [prefix, uri] : kExsltPrefixes)
        xmlXPathRegisterNs(xp, BAD_CAST prefix, BAD_CAST uri);
    const QByteArray chosen = defaultPrefix.trimmed().toUtf8();
    for (const xmlNs* ns = root->nsDef; ns; ns = ns->next) {
        if (!ns->href)
            continue;
        if (ns->prefix) {
            xmlXPathRegisterNs(xp, ns->prefix, ns->href);
            result.namespaces.emplace_back(fromXml(ns->prefix), fromXml(ns->href));
        }
    }
    // The default namespace last: its prefix is the user's choice, and it is what they see.
    for (const xmlNs* ns = root->nsDef; ns; ns = ns->next) {
        // An empty href is xmlns="", which declares no namespace, so there is nothing to bind.
        // Without a chosen prefix the default namespace stays unbound and its elements can't be
        // named by a plain QName.
        if (!ns->prefix && ns->href && ns->href[0] && !chosen.isEmpty()) {
            xmlXPathRegisterNs(xp, detail::toXml(chosen), ns->href);
            result.namespaces.emplace(result.namespaces.begin(), QString::fromUtf8(chosen),
                                      fromXml(ns->href));
        }
    }

    const QByteArray expr = expression.toUtf8();
    Owned<xmlXPathObject> value;
    {
        detail::Attached attached(control, ctxt.get());
        xmlXPathCompExpr* comp = xmlXPathCtxtCompile(xp, detail::toXml(expr));
        if (comp) {
            // Sorting by document order is fast once the elements are numbered. The numbers
            // stay for the next expression: the tree never changes, so they stay true (a
            // transformation of it clears them after its run, and its copies have none).
            if (!root->content)
                xmlXPathOrderDocElems(d);
            value.reset(xmlXPathCompiledEval(comp, xp));
            xmlXPathFreeCompExpr(comp);
        }
    }
    // Asked before the errors are looked at, since an evaluation cut short may also leave no value
    // or an error message, which would read as a faulty expression. When both flags are set, only
    // outOfMemory is reported.
    if (control && (control->stopRequested() || control->outOfMemory())) {
        XPathResult r;
        r.stopped = control->stopRequested() && !control->outOfMemory();
        r.outOfMemory = control->outOfMemory();
        return r;
    }
    // A value alone is no proof of success: one message marked as an error fails the evaluation,
    // while messages without that mark are let through.
    bool failed = !value;
    for (const detail::Message& m : scope.messages())
        failed = failed || m.error;
    if (failed) {
        XPathResult r = failure(scope, "The expression could not be evaluated.");
        // The bindings go along with the failure, so the caller can still show which prefixes were
        // available.
        r.namespaces = std::move(result.namespaces);
        return r;
    }
    switch (value->type) {
    case XPATH_NODESET:
    case XPATH_XSLT_TREE: {
        result.type = XPathResult::Type::NodeSet;
        const xmlNodeSet* set = value->nodesetval;
        // An empty node-set may have no set structure at all, hence the null check.
        const int count = set ? set->nodeNr : 0;
        result.nodeCount = count;
        // The count stays exact while the rows are capped: 12000 nodes give nodeCount 12000 and
        // 10000 rows. The rows must be built here, while value and ctxt still hold the nodes.
        const int shown = int(std::min<qsizetype>(count, kMaxXPathNodes));
        result.nodes.reserve(size_t(shown));
        for (int i = 0; i < shown; ++i)
            result.nodes.push_back(describeNode(doc, set->nodeTab[i]));
        return result;
    }
    case XPATH_BOOLEAN:
        result.type = XPathResult::Type::Boolean;
        break;
    case XPATH_NUMBER:
        result.type = XPathResult::Type::Number;
        break;
    default:
        result.type = XPathResult::Type::String;
        break;
    }
    Owned<xmlChar> text(xmlXPathCastToString(value.get()));
    result.value = fromXml(text.get());
    return result;
}

namespace {

// Compares the namespace URI and local name, not the prefix, so a stylesheet that writes t:param
// for xsl:param is recognised too.
bool isXsltElement(const xmlNode* n, const char* name)
{
    return n->type == XML_ELEMENT_NODE && n->ns && n->ns->href
        && xmlStrEqual(n->ns->href, BAD_CAST kXsltNamespace) && xmlStrEqual(n->name, BAD_CAST name);
}

ParamDeclaration declarationOf(const Document& doc, const xmlNode* n)
{
    ParamDeclaration p;
    Owned<xmlChar> name(xmlGetNoNsProp(n, BAD_CAST "name"));
    p.name = fromXml(name.get()).trimmed();
    QString text;
    // A select attribute wins even when it is empty; the content is read only when there is none.
    if (Owned<xmlChar> select {xmlGetNoNsProp(n, BAD_CAST "select")}) {
        text = fromXml(select.get());
    } else {
        // The content as written: its markup when it builds elements.
        for (const xmlNode* c = n->children; c; c = c->next) {
            if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
                text += fromXml(c->content);
            } else if (c->type == XML_ELEMENT_NODE) {
                // Elements are written out with their tags, so the content a<b/> gives "a<b/>".
                // Comments and processing instructions among the children are skipped.
                Owned<xmlBuffer> buffer(xmlBufferCreate());
                if (buffer
                    && xmlNodeDump(buffer.get(), doc.handle(), const_cast<xmlNode*>(c), 0, 0) >= 0)
                    text += fromXml(xmlBufferContent(buffer.get()));
            }
            // Checked after each whole piece, so long content stops soon after 240 characters; the
            // cut to 60 follows once white space is collapsed.
            if (text.size() > kShortDefaultChars * 4)
                break;
        }
    }
    text = text.simplified();
    if (text.size() > kShortDefaultChars)
        text = text.left(kShortDefaultChars) + QStringLiteral("…");
    p.defaultText = text;
    return p;
}

// Null also for a well-formed text with another root, including a literal result element used as a
// simplified stylesheet.
const xmlNode* stylesheetRoot(const Document& doc)
{
    const xmlNode* root = xmlDocGetRootElement(doc.handle());
    if (!root || !(isXsltElement(root, "stylesheet") || isXsltElement(root, "transform")))
        return nullptr;
    return root;
}

// One module's parameters after those of what it imports and includes, in the order the
// module names them: a later declaration of a name wins (imports come first and lose to their
// importer; an include counts as part of the module that names it).
void collectModule(const Document& doc, const QString& folder, const QString& module, int depth,
                   QSet<QString>& visiting, std::vector<ParamDeclaration>& out)
{
    const xmlNode* root = stylesheetRoot(doc);
    if (!root)
        return;
    for (const xmlNode* n = root->children; n; n = n->next) {
        if (isXsltElement(n, "param")) {
            ParamDeclaration p = declarationOf(doc, n);
            if (!p.name.isEmpty()) {
                p.module = module;
                out.push_back(std::move(p));
            }
            continue;
        }
        // Bounds the recursion: a module at depth 64 still has its imports read, one at depth 65
        // gives only its own parameters.
        if (!(isXsltElement(n, "import") || isXsltElement(n, "include")) || depth > 64)
            continue;
        Owned<xmlChar> href(xmlGetNoNsProp(n, BAD_CAST "href"));
        const QUrl url(fromXml(href.get()));
        if (!url.scheme().isEmpty() && !url.isLocalFile())
            continue;  // not a file of this machine
        const QString file = QDir(folder).absoluteFilePath(url.isLocalFile() ? url.toLocalFile()
                                                                               : url.path());
        // The canonical path resolves links and "..", so one file reached under two names counts
        // as the same. It is empty when the file doesn't exist.
        const QString canonical = QFileInfo(file).canonicalFilePath();
        if (canonical.isEmpty() || visiting.contains(canonical))
            continue;
        QFile in(canonical);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        Document child;
        if (!child.loadXMLUtf8(in.readAll(), ParseMode::Stylesheet))
            continue;
        // Holds only the chain of modules now being read, which is enough to break cycles. If B
        // and C both import D, D must be read both times: the order D, B, D, C lets D's second
        // copy win over B.
        visiting.insert(canonical);
        collectModule(child, QFileInfo(canonical).absolutePath(), QFileInfo(canonical).fileName(),
                      depth + 1, visiting, out);
        visiting.remove(canonical);
    }
}

}  // namespace

std::optional<std::vector<ParamDeclaration>> stylesheetParams(const QByteArray& xslUtf8)
{
    Document doc;
    if (!doc.loadXMLUtf8(xslUtf8, ParseMode::Stylesheet))
        return std::nullopt;
    std::vector<ParamDeclaration> params;
    const xmlNode* root = stylesheetRoot(doc);
    if (!root)
        return params;
    for (const xmlNode* n = root->children; n; n = n->next) {
        if (!isXsltElement(n, "param"))
            continue;
        ParamDeclaration p = declarationOf(doc, n);
        // Repeated names are kept here, as they stand in the text; module stays empty.
        if (!p.name.isEmpty())
            params.push_back(std::move(p));
    }
    return params;
}

std::optional<std::vector<ParamDeclaration>> stylesheetTreeParams(const QByteArray& xslUtf8,
                                                                  const QString& path)
{
    Document doc;
    if (!doc.loadXMLUtf8(xslUtf8, ParseMode::Stylesheet))
        return std::nullopt;
    const QString folder = path.isEmpty() ? QDir::currentPath() : QFileInfo(path).absolutePath();
    QSet<QString> visiting;
    // The text's own file counts as being read, so a module that imports it back does not load the
    // copy on disk.
    if (!path.isEmpty())
        visiting.insert(QFileInfo(path).canonicalFilePath());
    std::vector<ParamDeclaration> all;
    collectModule(doc, folder, QString(), 0, visiting, all);
    // Each name once, where it first came, as the last (winning) declaration has it.
    QHash<QString, qsizetype> at;
    std::vector<ParamDeclaration> params;
    for (ParamDeclaration& p : all) {
        const auto it = at.constFind(p.name);
        if (it == at.constEnd()) {
            // The index is stored before the move empties p.name. If p comes from a.xsl, then q,
            // then p again from the text itself, the result is p as the text has it, followed by
            // q.
            at.insert(p.name, qsizetype(params.size()));
            params.push_back(std::move(p));
        } else {
            params[size_t(*it)] = std::move(p);
        }
    }
    return params;
}

}  // namespace xml
