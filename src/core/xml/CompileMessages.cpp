#include "core/xml/CompileMessages.h"

#include "core/xml/EngineMessages_p.h"
#include "core/xml/XmlEngine_p.h"

#include <QRegularExpression>

#include <libxslt/imports.h>

#include <algorithm>
#include <map>

namespace xml {

using detail::ErrorScope;
using detail::fromXml;
using detail::isPlaceLine;
using detail::Message;

namespace {

constexpr const char* kXslt = "http://www.w3.org/1999/XSL/Transform";

bool isXslt(const xmlNode* n)
{
    return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href
        && xmlStrEqual(n->ns->href, BAD_CAST kXslt);
}

// The elements of XSLT 1.0, and xsl:document, which this engine runs as the XSLT 1.1 draft
// had it (chunked output).
bool knownElement(const xmlChar* name)
{
    static const char* const known[] = {
        "apply-imports", "apply-templates", "attribute", "attribute-set", "call-template",
        "choose", "comment", "copy", "copy-of", "decimal-format", "document", "element",
        "fallback", "for-each", "if", "import", "include", "key", "message", "namespace-alias",
        "number", "otherwise", "output", "param", "preserve-space", "processing-instruction",
        "sort", "strip-space", "stylesheet", "template", "text", "transform", "value-of",
        "variable", "when", "with-param"};
    return std::any_of(std::begin(known), std::end(known),
                       [&](const char* k) { return xmlStrEqual(name, BAD_CAST k); });
}

QString attribute(const xmlNode* n, const char* name, const char* ns = nullptr)
{
    xmlChar* v = ns ? xmlGetNsProp(n, BAD_CAST name, BAD_CAST ns) : xmlGetNoNsProp(n, BAD_CAST name);
    const QString s = fromXml(v);
    xmlFree(v);
    return s;
}

// The version a node of a module is in: the nearest xsl:version of a literal result element
// or the version of xsl:stylesheet around it.
bool forwardsCompatibleAt(const xmlNode* n)
{
    for (; n && n->type == XML_ELEMENT_NODE; n = n->parent) {
        const bool sheet = isXslt(n)
            && (xmlStrEqual(n->name, BAD_CAST "stylesheet")
                || xmlStrEqual(n->name, BAD_CAST "transform"));
        const QString v = sheet ? attribute(n, "version") : isXslt(n) ? QString()
                                                                      : attribute(n, "version", kXslt);
        if (!v.isNull())
            return v.trimmed() != QLatin1String("1.0");
    }
    return false;
}

// Every module of the compiled structure: the stylesheet's own document, the documents it
// includes (they share its structure) and, each with its own, the imported stylesheets.
void modulesOf(xsltStylesheet* style, std::vector<std::pair<xsltStylesheet*, xmlDoc*>>& out)
{
    for (; style; style = style->next) {
        if (style->doc)
            out.emplace_back(style, style->doc);
        for (xsltDocument* d = style->docList; d; d = d->next)
            if (d->doc)
                out.emplace_back(style, d->doc);
        modulesOf(style->imports, out);
    }
}

Message errorAt(const xmlNode* n, QString text)
{
    Message m;
    m.text = std::move(text);
    m.file = n->doc ? fromXml(n->doc->URL) : QString();
    m.line = int(xmlGetLineNo(n));
    m.element = fromXml(n->name);
    return m;
}

// Whether the engine reported something at this element already.
bool reportedAt(const std::vector<Message>& messages, size_t from, const Message& m)
{
    const QString place = QStringLiteral("line %1 element %2").arg(m.line).arg(m.element);
    return std::any_of(messages.begin() + qsizetype(from), messages.end(),
                       [&](const Message& e) { return isPlaceLine(e) && e.text.contains(place); });
}

void unknownElements(const xmlNode* n, bool moduleIsOneZero, std::vector<const xmlNode*>& out)
{
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (isXslt(n) && !knownElement(n->name) && moduleIsOneZero && !forwardsCompatibleAt(n))
            out.push_back(n);
        unknownElements(n->children, moduleIsOneZero, out);
    }
}

struct DecimalFormat {
    const xmlNode* node;
    QString values;
};

// A decimal-format's values with the defaults for what it leaves out.
QString decimalValues(const xmlNode* n)
{
    static const std::pair<const char*, const char*> defaults[] = {
        {"decimal-separator", "."}, {"grouping-separator", ","}, {"infinity", "Infinity"},
        {"minus-sign", "-"},        {"NaN", "NaN"},             {"percent", "%"},
        {"per-mille", "\u2030"},    {"zero-digit", "0"},        {"digit", "#"},
        {"pattern-separator", ";"}};
    QStringList values;
    for (const auto& [name, fallback] : defaults) {
        const QString v = attribute(n, name);
        values << (v.isNull() ? QString::fromUtf8(fallback) : v);
    }
    return values.join(QChar(0));
}

// The expanded name of a decimal-format: its namespace URI and local name.
QString decimalName(const xmlNode* n)
{
    const QString qname = attribute(n, "name").trimmed();
    if (qname.isEmpty())
        return QString();
    const qsizetype colon = qname.indexOf(u':');
    if (colon < 0)
        return u'{' + QStringLiteral("}") + qname;
    const QByteArray prefix = qname.left(colon).toUtf8();
    const xmlNs* ns = xmlSearchNs(n->doc, const_cast<xmlNode*>(n), BAD_CAST prefix.constData());
    return u'{' + (ns ? fromXml(ns->href) : QString::fromUtf8(prefix)) + u'}' + qname.mid(colon + 1);
}

}  // namespace

const std::vector<CompileFormat>& compileFormats()
{
    static const std::vector<CompileFormat> formats {
        // A module of another version is in forwards-compatible mode: it may hold what 1.0
        // does not know, and the engine says no more than this.
        {R"(^xsl:version: only [0-9.]+ features are supported$)", CompileKind::Warns,
         "a module of another version: forwards-compatible"},
        // The engine keeps the first and says this whatever the values; repeating the same
        // values is allowed, different ones are our own error (see judgeCompile).
        {R"(^xsltParseStylestyleDecimalFormat: .* already exists$)", CompileKind::Warns,
         "a decimal-format declared again"},
        {R"(^xsltStylePreCompute: unknown xsl:.*$)", CompileKind::Fails,
         "an XSLT element XSLT 1.0 does not know"},
        {R"(^xsltParseStylesheetTop: (ignoring )?unknown .* element$)", CompileKind::Fails,
         "an unknown top-level XSLT element"},
        // xhtml is no XSLT 1.0 method: the engine warns and writes XML.
        {R"(^invalid value for method: .*$)", CompileKind::Fails, "an output method XSLT 1.0 does not know"},
    };
    return formats;
}

CompileKind classifyCompileText(const QString& text)
{
    static const std::vector<QRegularExpression> patterns = [] {
        std::vector<QRegularExpression> out;
        for (const CompileFormat& f : compileFormats())
            out.emplace_back(QString::fromLatin1(f.pattern));
        return out;
    }();
    for (size_t i = 0; i < patterns.size(); ++i)
        if (patterns[i].match(text).hasMatch())
            return compileFormats()[i].kind;
    return CompileKind::Fails;
}

namespace detail {

bool judgeCompile(xsltStylesheet* style, ErrorScope& scope, size_t from)
{
    std::vector<Message>& messages = scope.editableMessages();
    bool fails = style->errors > 0;
    // libxslt's text comes as a place line, then the message it announces.
    size_t place = messages.size();
    for (size_t i = from; i < messages.size(); ++i) {
        Message& m = messages[i];
        if (!m.xslt || m.message) {
            fails = fails || m.error;
            continue;
        }
        if (isPlaceLine(m)) {
            place = i;
            continue;
        }
        const bool warns = classifyCompileText(m.text) == CompileKind::Warns;
        m.warns = warns;
        if (place + 1 == i)
            messages[place].warns = warns;
        place = messages.size();
        fails = fails || !warns;
    }

    std::vector<Message> ours;
    std::vector<std::pair<xsltStylesheet*, xmlDoc*>> modules;
    modulesOf(style, modules);
    std::map<QString, DecimalFormat> formats;
    for (const auto& [compiled, doc] : modules) {
        const xmlNode* root = xmlDocGetRootElement(doc);
        if (!root)
            continue;
        // Included into a structure that another version made forwards-compatible, a 1.0
        // module's unknown elements pass without a word.
        if (compiled->forwards_compatible && !forwardsCompatibleAt(root)) {
            std::vector<const xmlNode*> unknown;
            unknownElements(root->children, true, unknown);
            for (const xmlNode* n : unknown) {
                Message m = errorAt(n, QStringLiteral("xsl:%1 is no XSLT 1.0 element, and this "
                                                      "module's own version is 1.0")
                                           .arg(fromXml(n->name)));
                if (!reportedAt(messages, from, m))
                    ours.push_back(std::move(m));
            }
        }
        if (!isXslt(root))
            continue;
        for (const xmlNode* n = root->children; n; n = n->next) {
            if (!isXslt(n) || !xmlStrEqual(n->name, BAD_CAST "decimal-format"))
                continue;
            const QString name = decimalName(n);
            const QString values = decimalValues(n);
            const auto [at, fresh] = formats.try_emplace(name, DecimalFormat {n, values});
            if (!fresh && at->second.values != values) {
                const xmlNode* first = at->second.node;
                ours.push_back(errorAt(
                    n, QStringLiteral("the %1 is declared again with different values (first "
                                      "at line %2%3)")
                           .arg(name.isEmpty() ? QStringLiteral("default decimal-format")
                                               : QStringLiteral("decimal-format %1")
                                                     .arg(attribute(n, "name").trimmed()))
                           .arg(xmlGetLineNo(first))
                           .arg(first->doc == n->doc
                                    ? QString()
                                    : QStringLiteral(" of %1").arg(fromXml(first->doc->URL)))));
            }
        }
    }
    for (Message& m : ours)
        scope.add(std::move(m));
    return fails || !ours.empty();
}

}  // namespace detail

QString withoutFunctionName(const QString& text)
{
    static const QRegularExpression function(QStringLiteral(R"(^(?:xslt|xml|exslt)[A-Za-z0-9]+ ?: ?)"));
    QString out = text;
    out.remove(function);
    return out;
}

}  // namespace xml
