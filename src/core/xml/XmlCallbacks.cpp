// The functions that libxml2 and libxslt call back into: the error handler, the loaders of
// external entities and documents, msxsl:node-set.
#include "core/xml/XmlEngineParts_p.h"

#include "core/xml/EntityLoader_p.h"
#include "core/xml/StylesheetText_p.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <libxml/xpathInternals.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>

#include <stdexcept>

namespace xml {
namespace detail {

void silent(void*, const char*, ...)
{ }

namespace {

std::atomic<testing::Callback> g_throwIn {testing::Callback::None};

}  // namespace

void injectedFault(testing::Callback here)
{
    if (g_throwIn.load(std::memory_order_relaxed) == here)
        throw std::runtime_error("injected fault");
}

void structuredHandler(void* ctx, xmlErrorPtr e) noexcept
{
    auto* scope = static_cast<ErrorScope*>(ctx);
    guarded(scope, "the error handler", [&] {
        injectedFault(testing::Callback::ErrorHandler);
        scope->addStructured(e);
    });
}

namespace {
thread_local const xmlDoc* t_ownStylesheet = nullptr;
}

OwnStylesheetScope::OwnStylesheetScope(const xmlDoc* doc) : m_outer(t_ownStylesheet)
{
    t_ownStylesheet = doc;
}

OwnStylesheetScope::~OwnStylesheetScope()
{
    t_ownStylesheet = m_outer;
}

const xmlDoc* ownStylesheet()
{
    return t_ownStylesheet;
}

xmlParserCtxt* parsingNow()
{
    return t_parsing;
}

void addAtParser(xmlParserCtxt* ctxt, Message m)
{
    ErrorScope* scope = ErrorScope::current();
    if (!scope)
        return;
    if (!(ctxt && ctxt->input))
        ctxt = t_parsing;
    if (ctxt && ctxt->input) {
        m.line = ctxt->input->line;
        m.column = ctxt->input->col;
        if (ctxt->input->filename)
            m.file = QString::fromUtf8(ctxt->input->filename);
    }
    scope->add(std::move(m));
}

// External DTDs and entities: where they may come from is the parse's rule (EntityLoader).
xmlParserInputPtr loadEntity(const char* url, const char* id, xmlParserCtxtPtr ctxt) noexcept
{
    xmlParserInputPtr input = nullptr;
    guarded(ErrorScope::current(), "the external entity loader", [&] {
        injectedFault(testing::Callback::EntityLoader);
        input = loadExternalEntity(url, id, ctxt);
    });
    return input;
}

namespace {

// document(), xsl:import and xsl:include: local files only, parsed like a text to transform.
xmlDocPtr loadLocalDocument(const xmlChar* uri, xmlDictPtr dict, void* caller, xsltLoadType type)
{
    injectedFault(testing::Callback::DocumentLoader);
    // document() failures point at the instruction that asked.
    auto refuse = [&](QString text) {
        ErrorScope* scope = ErrorScope::current();
        if (!scope)
            return;
        Message m;
        m.text = std::move(text);
        if (type == XSLT_LOAD_DOCUMENT)
            placeAtInstruction(static_cast<xsltTransformContextPtr>(caller), &m);
        scope->add(std::move(m));
    };
    // document('') is the stylesheet as held (the pane's text, unsaved edits included) with
    // its white space: libxslt would fall back to its compiled, stripped tree.
    if (type == XSLT_LOAD_DOCUMENT && caller) {
        const auto* tctxt = static_cast<xsltTransformContextPtr>(caller);
        const xmlDoc* own = ownStylesheet();
        if (own && tctxt->style && tctxt->style->doc && xmlStrEqual(tctxt->style->doc->URL, uri)) {
            xmlDoc* copy = xmlCopyDoc(const_cast<xmlDoc*>(own), 1);
            if (copy && !copy->URL)
                copy->URL = xmlStrdup(uri);
            return copy;
        }
    }
    const QString ref = fromXml(uri);
    QString path;
    const QUrl url(ref);
    const QString scheme = url.scheme();
    if (scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        path = url.toLocalFile();
    } else if (scheme.isEmpty() || scheme.size() == 1) {  // a plain path; "C:" is a drive
        path = ref;
        if (!QFileInfo::exists(path))
            path = QUrl::fromPercentEncoding(ref.toUtf8());
    }
    // What is no file here may be an installed copy the catalog knows (DocBook by its URI).
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        const QString mapped = catalogFile(ref);
        if (!mapped.isEmpty())
            path = mapped;
    }
    if (path.isEmpty()) {
        refuse(QStringLiteral("cannot load \"%1\": the network is never used, and the system "
                              "catalog maps it to no installed file")
                   .arg(ref));
        return nullptr;
    }
    const QFileInfo info(path);
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        refuse(
            QStringLiteral("cannot read \"%1\": %2")
                .arg(path, info.isDir() ? QStringLiteral("it is a folder") : file.errorString()));
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    const QByteArray fileUrl = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded();
    // A module is the user's code; a document() result may come from anyone.
    ReachScope reach(type == XSLT_LOAD_DOCUMENT ? Reach::OwnFolder : Reach::AnyLocal, fileUrl);
    return parseBytes(bytes.constData(), bytes.size(), fileUrl.constData(), nullptr,
                      parseOptions(type == XSLT_LOAD_DOCUMENT ? ParseMode::Transform
                                                              : ParseMode::Stylesheet),
                      dict);
}

}  // namespace

xmlDocPtr loadDocument(const xmlChar* uri, xmlDictPtr dict, int, void* caller,
                       xsltLoadType type) noexcept
{
    xmlDocPtr doc = nullptr;
    guarded(ErrorScope::current(), "the document loader",
            [&] { doc = loadLocalDocument(uri, dict, caller, type); });
    if (type == XSLT_LOAD_STYLESHEET)
        markXslText(doc);  // an imported or included module, about to be compiled
    return doc;
}

namespace {

// msxsl:node-set: a result tree fragment becomes a node-set, a node-set passes through, any
// other value becomes a node-set holding one text node.
void nodeSet(xmlXPathParserContextPtr ctxt, int nargs)
{
    injectedFault(testing::Callback::NodeSet);
    if (nargs != 1) {
        xmlXPathSetArityError(ctxt);
        return;
    }
    if (xmlXPathStackIsNodeSet(ctxt)) {
        xsltFunctionNodeSet(ctxt, nargs);
        return;
    }
    xsltTransformContextPtr tctxt = xsltXPathGetTransformContext(ctxt);
    xmlDocPtr fragment = tctxt ? xsltCreateRVT(tctxt) : nullptr;
    if (!fragment) {
        xmlXPathSetError(ctxt, XPATH_MEMORY_ERROR);
        return;
    }
    xsltRegisterLocalRVT(tctxt, fragment);  // freed with the transformation
    Owned<xmlChar> value(xmlXPathPopString(ctxt));
    xmlNodePtr text = xmlNewDocText(fragment, value.get());
    xmlAddChild(reinterpret_cast<xmlNodePtr>(fragment), text);
    valuePush(ctxt, xmlXPathNewNodeSet(text));
}

}  // namespace

void msxslNodeSet(xmlXPathParserContextPtr ctxt, int nargs) noexcept
{
    // The evaluator must not go on with a stack the function left half done.
    if (!guarded(ErrorScope::current(), "msxsl:node-set", [&] { nodeSet(ctxt, nargs); }))
        ctxt->error = XPATH_EXPR_ERROR;
}

}  // namespace detail

namespace testing {

void throwInCallback(Callback which)
{
    detail::g_throwIn.store(which, std::memory_order_relaxed);
}

}  // namespace testing

}  // namespace xml
