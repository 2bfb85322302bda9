// The per-call collector of the engine's messages, and libxslt's text handlers that feed it.
#include "core/xml/XmlEngineParts_p.h"

#include <libxml/parserInternals.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace xml {
namespace detail {
namespace {

thread_local ErrorScope* t_current = nullptr;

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
      m_oldStructuredCtx(xmlStructuredErrorContext)
{
    // libxml2's handler is the calling thread's own; libxslt's generic one is process-wide and
    // stays xsltTextToCurrent, which finds this scope through the thread.
    t_current = this;
    xmlSetStructuredErrorFunc(this, structuredHandler);
}

ErrorScope::~ErrorScope()
{
    xmlSetStructuredErrorFunc(m_oldStructuredCtx, m_oldStructured);
    t_current = m_outer;
}

ErrorScope* ErrorScope::current()
{
    return t_current;
}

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
    // One line per message (the engine breaks some of its own), and a long expression cut
    // short: a message box shows this.
    m.text = QString::fromUtf8(e->message ? e->message : "").trimmed();
    m.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The engine's own words point at an option the user has no way to set; it refuses the
    // element below the deepest level it allows.
    static const QLatin1String depth("Excessive depth in document");
    if (e->code == XML_ERR_INTERNAL_ERROR && m.text.startsWith(depth))
        m.text = QStringLiteral("%1: elements nested more than %2 levels deep")
                     .arg(depth)
                     .arg(xmlParserMaxDepth + 1);
    if (e->domain == XML_FROM_XPATH && e->str1) {
        constexpr qsizetype kShownExpression = 200;
        QString expression = QString::fromUtf8(e->str1);
        if (expression.size() > kShownExpression)
            expression = expression.left(kShownExpression) + QStringLiteral("…");
        m.text += QStringLiteral(" in \"%1\"").arg(expression);
    }
    if (m.text.isEmpty())
        m.text = QStringLiteral("error %1").arg(e->code);
    if (e->file)
        m.file = QString::fromUtf8(e->file);
    m.line = e->line > 0 ? e->line : 0;
    m.column = e->int2 > 0 ? e->int2 : 0;
    // An entity that is not declared (its declaration may sit in an external DTD, which is
    // never read) would silently drop text: that is a failure, not a warning.
    m.error = e->level != XML_ERR_WARNING || e->code == XML_WAR_UNDECLARED_ENTITY;
    // A namespace name that is no valid or no absolute URI: libxml2 raises it as an error,
    // but Namespaces in XML asks for no such check.
    if (e->domain == XML_FROM_NAMESPACE
        && (e->code == XML_WAR_NS_URI || e->code == XML_WAR_NS_URI_RELATIVE))
        m.error = false;
    m.recoverable = e->level != XML_ERR_FATAL;
    if (e->domain == XML_FROM_XPATH && m.line == 0)
        placeAtInstruction(m_transform, &m);
    add(std::move(m));
}

void ErrorScope::addXsltText(const char* text, bool engineWorded)
{
    m_pending.append(text);
    m_pendingEngineWorded = m_pendingEngineWorded || engineWorded;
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
        m.engineWorded = m_pendingEngineWorded;
        m_pendingEngineWorded = false;
        // A line the engine gives without a place belongs to the instruction it is running
        // (a place line in front of it, when there is one, still wins).
        if (m_transform)
            placeAtInstruction(m_transform, &m);
        m_messages.push_back(std::move(m));
    }
}

void ErrorScope::flushXsltText()
{
    if (!m_pending.isEmpty())
        addXsltText("\n");
}

void ErrorScope::addText(const char* fmt, const char* text)
{
    // Told by the channel, never by the wording: xsl:message hands its text over as "%s" (and
    // "\n"); libxslt words its own reports, the place line "%s: file %s line %d element %s\n"
    // among them, and the plain "%s" right after such a line is the error it announced.
    const bool engineWorded = std::strcmp(fmt, "%s") != 0 && std::strcmp(fmt, "\n") != 0;
    const xmlNode* inst = m_transform ? m_transform->inst : nullptr;
    const bool inMessage = !engineWorded && !m_errorBodyNext && inst
        && inst->type == XML_ELEMENT_NODE && inst->ns && xmlStrEqual(inst->ns->href, XSLT_NAMESPACE)
        && xmlStrEqual(inst->name, BAD_CAST "message");
    m_errorBodyNext = engineWorded;
    if (!inMessage) {
        addXsltText(text, engineWorded);
        return;
    }
    if (std::strcmp(fmt, "\n") == 0 && !m_messages.empty() && m_messages.back().message)
        return;  // the line end of the message before
    flushXsltText();
    Message m;
    m.text = QString::fromUtf8(text);
    if (m.text.endsWith(QLatin1Char('\n')))
        m.text.chop(1);
    m.error = false;
    m.xslt = true;
    m.message = true;
    m.line = int(xmlGetLineNo(inst));
    const xmlChar* url = inst->doc ? inst->doc->URL : nullptr;
    if (url != m_messageUrl) {
        m_messageUrl = url;
        m_messageFile = fromXml(url);
    }
    m.file = m_messageFile;
    m.element = QStringLiteral("message");
    m_messages.push_back(std::move(m));
}

void ErrorScope::noteFault(const char* callback, const char* what) noexcept
{
    if (m_faulted)
        return;
    m_faulted = true;
    m_faultIn = callback;
    m_faultAt = m_messages.size();
    std::snprintf(m_faultWhat, sizeof m_faultWhat, "%s", what ? what : "unknown exception");
    // A transformation stops at its next step, as after an error of its own.
    if (m_transform)
        m_transform->state = XSLT_STATE_ERROR;
}

const std::vector<Message>& ErrorScope::messages()
{
    flushXsltText();
    if (m_faultIn) {
        Message m;
        m.text = QStringLiteral("internal error in %1: %2")
                     .arg(QLatin1String(m_faultIn), QString::fromUtf8(m_faultWhat));
        m_faultIn = nullptr;
        m_messages.insert(m_messages.begin() + qsizetype(std::min(m_faultAt, m_messages.size())),
                          std::move(m));
    }
    return m_messages;
}

const Message* ErrorScope::firstError()
{
    for (const Message& m : messages())
        if (m.error)
            return &m;
    return nullptr;
}

namespace {

void addXsltText(ErrorScope* scope, const char* msg, va_list args) noexcept
{
    if (!scope)
        return;
    va_list again;
    va_copy(again, args);
    guarded(scope, "the message handler", [&] {
        injectedFault(testing::Callback::XsltText);
        char small[512];
        const int n = std::vsnprintf(small, sizeof small, msg, args);
        if (n >= 0 && n < int(sizeof small)) {
            scope->addText(msg, small);
        } else if (n > 0) {
            QByteArray big(n + 1, '\0');
            std::vsnprintf(big.data(), big.size(), msg, again);
            scope->addText(msg, big.constData());
        }
    });
    va_end(again);
}

}  // namespace

// libxslt's process-wide handler: text goes to the scope of the thread that reports it, or
// nowhere.
void xsltTextToCurrent(void*, const char* msg, ...) noexcept
{
    va_list args;
    va_start(args, msg);
    addXsltText(ErrorScope::current(), msg, args);
    va_end(args);
}

void xsltTextHandler(void* ctx, const char* msg, ...) noexcept
{
    va_list args;
    va_start(args, msg);
    addXsltText(static_cast<ErrorScope*>(ctx), msg, args);
    va_end(args);
}

}  // namespace detail
}  // namespace xml
