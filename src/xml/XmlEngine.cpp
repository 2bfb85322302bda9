// Engine-wide settings and the callbacks that libxml2/libxslt call back into.
#include "xml/XmlDocument.h"
#include "xml/XmlEngine_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <libexslt/exslt.h>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>
#include <libxml/xpathInternals.h>
#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/security.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace xml {
namespace detail {
namespace {

thread_local ErrorScope* t_current = nullptr;
// The document being parsed: an external entity is opened through a context of its own that
// has no position yet, so the refusal takes the position from here.
thread_local xmlParserCtxt* t_parsing = nullptr;
xsltSecurityPrefsPtr g_securityPrefs = nullptr;

void silent(void*, const char*, ...) {}

void structuredHandler(void* ctx, xmlErrorPtr e)
{
    static_cast<ErrorScope*>(ctx)->addStructured(e);
}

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

// External entities and external DTDs are never read: not even local files (NONET only stops
// http and ftp). The refusal is an error, so that a document that needs one does not parse
// with its content silently missing.
xmlParserInputPtr denyEntities(const char* url, const char* id, xmlParserCtxtPtr ctxt)
{
    // An external DTD (an XHTML page's DOCTYPE, say) is skipped without a word: the document
    // parses on its own, and an entity it would have declared fails as undeclared.
    if (ctxt && ctxt->inSubset == 2)
        return nullptr;
    const char* name = url ? url : (id ? id : "");
    addAtInput(ctxt, QStringLiteral("failed to load external entity \"%1\": external entities "
                                    "and DTDs are not loaded")
                         .arg(QString::fromUtf8(name)));
    return nullptr;
}

// document(), xsl:import and xsl:include: local files only, parsed like a text to transform.
xmlDocPtr loadDocument(const xmlChar* uri, xmlDictPtr dict, int, void* caller, xsltLoadType type)
{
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
        refuse(QStringLiteral("cannot read \"%1\": %2")
                   .arg(path, info.isDir() ? QStringLiteral("it is a folder") : file.errorString()));
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    const QByteArray fileUrl = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded();
    return parseBytes(bytes.constData(), bytes.size(), fileUrl.constData(), nullptr,
                      parseOptions(ParseMode::Transform), dict);
}

// msxsl:node-set: a result tree fragment becomes a node-set, a node-set passes through, any
// other value becomes a node-set holding one text node.
void msxslNodeSet(xmlXPathParserContextPtr ctxt, int nargs)
{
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

void placeAtInstruction(const xsltTransformContext* ctxt, Message* m)
{
    const xmlNode* inst = ctxt ? ctxt->inst : nullptr;
    if (!inst)
        return;
    m->line = int(xmlGetLineNo(inst));
    if (inst->doc && inst->doc->URL)
        m->file = fromXml(inst->doc->URL);
    if (inst->type == XML_ELEMENT_NODE)
        m->element = fromXml(inst->name);
}

// ---- ErrorScope -------------------------------------------------------------------------

ErrorScope::ErrorScope()
    : m_outer(t_current),
      m_oldStructured(xmlStructuredError),
      m_oldStructuredCtx(xmlStructuredErrorContext),
      m_oldXslt(xsltGenericError),
      m_oldXsltCtx(xsltGenericErrorContext)
{
    t_current = this;
    xmlSetStructuredErrorFunc(this, structuredHandler);
    xsltSetGenericErrorFunc(this, xsltTextHandler);
}

ErrorScope::~ErrorScope()
{
    xsltSetGenericErrorFunc(m_oldXsltCtx, m_oldXslt);
    xmlSetStructuredErrorFunc(m_oldStructuredCtx, m_oldStructured);
    t_current = m_outer;
}

ErrorScope* ErrorScope::current() { return t_current; }

void ErrorScope::add(Message m)
{
    flushXsltText();
    m_messages.push_back(std::move(m));
}

void ErrorScope::addStructured(const xmlError* e)
{
    if (!e || e->level == XML_ERR_NONE)
        return;
    Message m;
    m.text = QString::fromUtf8(e->message ? e->message : "").trimmed();
    if (e->domain == XML_FROM_XPATH && e->str1)
        m.text += QStringLiteral(" in \"%1\"").arg(QString::fromUtf8(e->str1));
    if (m.text.isEmpty())
        m.text = QStringLiteral("error %1").arg(e->code);
    if (e->file)
        m.file = QString::fromUtf8(e->file);
    m.line = e->line > 0 ? e->line : 0;
    m.column = e->int2 > 0 ? e->int2 : 0;
    // An entity that is not declared (its declaration may sit in an external DTD, which is
    // never read) would silently drop text: that is a failure, not a warning.
    m.error = e->level != XML_ERR_WARNING || e->code == XML_WAR_UNDECLARED_ENTITY;
    if (e->domain == XML_FROM_XPATH && m.line == 0)
        placeAtInstruction(m_transform, &m);
    add(std::move(m));
}

void ErrorScope::addXsltText(const char* text)
{
    m_pending.append(text);
    qsizetype nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(nl)).trimmed();
        m_pending.remove(0, nl + 1);
        if (line.isEmpty())
            continue;
        Message m;
        m.text = line;
        m.error = false;
        m.xslt = true;
        m_messages.push_back(std::move(m));
    }
}

void ErrorScope::flushXsltText()
{
    if (!m_pending.isEmpty())
        addXsltText("\n");
}

const std::vector<Message>& ErrorScope::messages()
{
    flushXsltText();
    return m_messages;
}

const Message* ErrorScope::firstError()
{
    for (const Message& m : messages())
        if (m.error)
            return &m;
    return nullptr;
}

void xsltTextHandler(void* ctx, const char* msg, ...)
{
    auto* scope = static_cast<ErrorScope*>(ctx);
    if (!scope)
        return;
    char small[512];
    va_list args;
    va_start(args, msg);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, msg, args);
    va_end(args);
    if (n >= 0 && n < int(sizeof small)) {
        scope->addXsltText(small);
    } else if (n > 0) {
        QByteArray big(n + 1, '\0');
        std::vsnprintf(big.data(), big.size(), msg, again);
        scope->addXsltText(big.constData());
    }
    va_end(again);
}

// ---- parsing ------------------------------------------------------------------------------

int parseOptions(ParseMode mode)
{
    // Never XML_PARSE_HUGE: it switches off the guard against entity expansion bombs.
    switch (mode) {
    case ParseMode::Transform:
        return XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;
    case ParseMode::RoundTrip:
        break;
    }
    return XML_PARSE_NONET;
}

xmlDoc* parseBytes(const char* data, qsizetype size, const char* url, const char* encoding,
                   int options, xmlDict* dict)
{
    ErrorScope* scope = ErrorScope::current();
    const size_t before = scope ? scope->messages().size() : 0;
    auto report = [&](const char* text, int line) {
        if (!scope)
            return;
        Message m;
        m.text = QString::fromLatin1(text);
        m.file = QString::fromUtf8(url ? url : "");
        m.line = m.column = line;
        scope->add(std::move(m));
    };
    auto failedSince = [&] {
        if (!scope)
            return false;
        const auto& all = scope->messages();
        for (size_t i = before; i < all.size(); ++i)
            if (all[i].error)
                return true;
        return false;
    };

    if (size > qsizetype(INT_MAX)) {
        report("the document is too large", 0);
        return nullptr;
    }
    Owned<xmlParserCtxt> ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        report("out of memory", 0);
        return nullptr;
    }
    if (dict) {
        if (ctxt->dict)
            xmlDictFree(ctxt->dict);
        ctxt->dict = dict;
        xmlDictReference(dict);
    }
    xmlParserCtxt* const outer = t_parsing;
    t_parsing = ctxt.get();
    Owned<xmlDoc> doc(xmlCtxtReadMemory(ctxt.get(), data, int(size), url, encoding, options));
    t_parsing = outer;
    // libxml2 hands back a document even after some errors (an undeclared entity drops text).
    if (failedSince())
        return nullptr;
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        report("Document is empty", 1);
        return nullptr;
    }
    return doc.release();
}

int escapeText(unsigned char* out, int* outlen, const unsigned char* in, int* inlen)
{
    unsigned char* o = out;
    unsigned char* const oend = out + *outlen;
    const unsigned char* i = in;
    const unsigned char* const iend = in + *inlen;
    while (i < iend) {
        const char* rep = nullptr;
        int n = 1;
        switch (*i) {
        case '<': rep = "&lt;"; n = 4; break;
        case '>': rep = "&gt;"; n = 4; break;
        case '&': rep = "&amp;"; n = 5; break;
        default: break;
        }
        if (oend - o < n)
            break;
        if (rep)
            std::memcpy(o, rep, n);
        else
            *o = *i;
        o += n;
        ++i;
    }
    *outlen = int(o - out);
    *inlen = int(i - in);
    return 0;
}

xsltSecurityPrefsPtr securityPrefs() { return g_securityPrefs; }

}  // namespace detail

void initEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using namespace detail;
        xmlInitParser();
        // Nothing may ever reach stderr; calls that care install an ErrorScope.
        xmlSetGenericErrorFunc(nullptr, silent);
        xmlThrDefSetGenericErrorFunc(nullptr, silent);
        xsltSetGenericErrorFunc(nullptr, silent);
        xsltSetGenericDebugFunc(nullptr, silent);

        xmlSetExternalEntityLoader(denyEntities);
        xsltSetLoaderFunc(loadDocument);

        g_securityPrefs = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(g_securityPrefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(g_securityPrefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltSetSecurityPrefs(g_securityPrefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(g_securityPrefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
        xsltSetDefaultSecurityPrefs(g_securityPrefs);  // xsl:import checks these

        exsltRegisterAll();
        xsltRegisterExtModuleFunction(BAD_CAST "node-set",
                                      BAD_CAST "urn:schemas-microsoft-com:xslt", msxslNodeSet);

        // glibc's SHIFT_JIS turns a backslash into a yen sign and lacks the Windows
        // extensions (①, ㈱, 髙); files named Shift_JIS are Windows code page 932.
        for (const char* alias : {"SHIFT_JIS", "SHIFT-JIS", "SHIFTJIS", "SJIS", "X-SJIS", "X_SJIS",
                                  "MS_KANJI", "CSSHIFTJIS", "WINDOWS-31J", "CSWINDOWS31J",
                                  "MS932", "WINDOWS-932", "X-MS-CP932"})
            xmlAddEncodingAlias("CP932", alias);
    });
}

}  // namespace xml
