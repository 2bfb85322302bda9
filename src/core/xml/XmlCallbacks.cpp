// The functions that libxml2 and libxslt call back into: the error handler, the loaders of
// external entities and documents, msxsl:node-set.
#include "core/xml/XmlEngineParts_p.h"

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

// Position of the parser for messages raised from inside a callback.
void addAtInput(xmlParserCtxt* ctxt, QString text)
{
    ErrorScope* scope = ErrorScope::current();
    if (!scope)
        return;
    Message m;
    m.text = std::move(text);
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

}  // namespace

// External entities and external DTDs are never read: not even local files (NONET only stops
// http and ftp). The refusal is an error, so that a document that needs one does not parse
// with its content silently missing.
xmlParserInputPtr denyEntities(const char* url, const char* id, xmlParserCtxtPtr ctxt) noexcept
{
    guarded(ErrorScope::current(), "the external entity loader", [&] {
        injectedFault(testing::Callback::EntityLoader);
        // An external DTD (an XHTML page's DOCTYPE, say) is skipped without a word: the
        // document parses on its own, and an entity it would have declared fails as
        // undeclared.
        if (ctxt && ctxt->inSubset == 2)
            return;
        const char* name = url ? url : (id ? id : "");
        addAtInput(ctxt,
                   QStringLiteral("failed to load external entity \"%1\": external entities "
                                  "and DTDs are not loaded")
                       .arg(QString::fromUtf8(name)));
    });
    return nullptr;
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
    // document('') is the stylesheet as held (the pane's text, not the file): libxslt falls
    // back to it when the load gives nothing.
    if (type == XSLT_LOAD_DOCUMENT && caller) {
        const auto* tctxt = static_cast<xsltTransformContextPtr>(caller);
        if (tctxt->style && tctxt->style->doc && xmlStrEqual(tctxt->style->doc->URL, uri))
            return nullptr;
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
    } else {
        refuse(QStringLiteral("cannot load \"%1\": only local files can be loaded").arg(ref));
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
    return parseBytes(bytes.constData(), bytes.size(), fileUrl.constData(), nullptr,
                      parseOptions(ParseMode::Transform), dict);
}

}  // namespace

xmlDocPtr loadDocument(const xmlChar* uri, xmlDictPtr dict, int, void* caller,
                       xsltLoadType type) noexcept
{
    xmlDocPtr doc = nullptr;
    guarded(ErrorScope::current(), "the document loader",
            [&] { doc = loadLocalDocument(uri, dict, caller, type); });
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
