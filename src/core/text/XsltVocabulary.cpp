/*
 * Answers questions about XSLT names from fixed tables, with no parsing and no state that changes
 * after it is built. Lookups by element go through find, a linear scan of kElements, and a name
 * that is not there ends in an empty list or false, not in an error. The lists that depend on no
 * element are built on first use, kept for the life of the process and handed out by reference.
 * Names are local names, compared exactly and without a prefix, so callers strip "xsl:" first.
 */
#include "core/text/XsltVocabulary.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace completion {

namespace {

// The table is filled by aggregate initialization, which keeps the arrays behind the attribute
// lists alive as long as the table itself. Giving this struct a constructor that takes the list
// would end that: the array would be gone once the initialization is over.
struct ElementEntry {
    const char* name;
    std::initializer_list<const char*> attributes;
};

// Attributes in the order the language lists them: the list shows them sorted anyway.
const ElementEntry kElements[] = {
    {"stylesheet", {"id", "extension-element-prefixes", "exclude-result-prefixes", "version"}},
    {"transform", {"id", "extension-element-prefixes", "exclude-result-prefixes", "version"}},
    {"import", {"href"}},
    {"include", {"href"}},
    {"strip-space", {"elements"}},
    {"preserve-space", {"elements"}},
    {"output",
     {"method", "version", "encoding", "omit-xml-declaration", "standalone", "doctype-public",
      "doctype-system", "cdata-section-elements", "indent", "media-type"}},
    {"key", {"name", "match", "use"}},
    {"decimal-format",
     {"name", "decimal-separator", "grouping-separator", "infinity", "minus-sign", "NaN",
      "percent", "per-mille", "zero-digit", "digit", "pattern-separator"}},
    {"namespace-alias", {"stylesheet-prefix", "result-prefix"}},
    {"attribute-set", {"name", "use-attribute-sets"}},
    {"variable", {"name", "select"}},
    {"param", {"name", "select"}},
    {"template", {"match", "name", "priority", "mode"}},
    {"apply-templates", {"select", "mode"}},
    {"call-template", {"name"}},
    {"with-param", {"name", "select"}},
    {"apply-imports", {}},
    {"for-each", {"select"}},
    {"sort", {"select", "lang", "data-type", "order", "case-order"}},
    {"if", {"test"}},
    {"choose", {}},
    {"when", {"test"}},
    {"otherwise", {}},
    {"value-of", {"select", "disable-output-escaping"}},
    {"copy-of", {"select"}},
    {"copy", {"use-attribute-sets"}},
    {"element", {"name", "namespace", "use-attribute-sets"}},
    {"attribute", {"name", "namespace"}},
    {"text", {"disable-output-escaping"}},
    {"processing-instruction", {"name"}},
    {"comment", {}},
    {"number",
     {"level", "count", "from", "value", "format", "lang", "letter-value", "grouping-separator",
      "grouping-size"}},
    {"message", {"terminate"}},
    {"fallback", {}},
};

// Attribute values the engine reads as expressions or patterns; the others are plain values or
// attribute value templates.
constexpr std::array kExpressionAttributes = {"select", "match", "test", "use",
                                              "value",  "count", "from"};

// Compares case-sensitively, so "template" is found and "Template" is not. The pointer leads into
// the static table: it stays valid, and null means no such element.
const ElementEntry* find(QStringView localName)
{
    for (const ElementEntry& e : kElements) {
        if (localName == QLatin1String(e.name))
            return &e;
    }
    return nullptr;
}

QStringList toList(std::initializer_list<const char*> names)
{
    QStringList out;
    out.reserve(qsizetype(names.size()));
    for (const char* n : names)
        out.append(QLatin1String(n));
    return out;
}

}  // namespace

// The names come out in table order. The static is initialized once, also when several threads
// make the first call together.
const QStringList& xsltElements()
{
    static const QStringList names = [] {
        QStringList out;
        for (const ElementEntry& e : kElements)
            out.append(QLatin1String(e.name));
        return out;
    }();
    return names;
}

// An empty list has two meanings: the name is unknown, or the element takes no attributes, as
// "choose" does. A caller that must tell them apart has to look in xsltElements().
QStringList xsltAttributes(QStringView localName)
{
    const ElementEntry* e = find(localName);
    return e ? toList(e->attributes) : QStringList();
}

bool isExpressionAttribute(QStringView localName, QStringView attribute)
{
    const ElementEntry* e = find(localName);
    if (!e)
        return false;
    const auto is = [&](const char* n) { return attribute == QLatin1String(n); };
    // Both tests are needed, since the expression names are kept once for all elements. "template"
    // with "match" passes both; "value-of" with "test" passes the first but fails the second, as
    // value-of has no such attribute; "sort" with "order" fails the first.
    return std::any_of(kExpressionAttributes.begin(), kExpressionAttributes.end(), is)
        && std::any_of(e->attributes.begin(), e->attributes.end(), is);
}

const QStringList& expressionFunctions()
{
    // The bracket is part of each entry, so comparing one with a bare function name needs it added
    // or cut off.
    static const QStringList names = toList({
        // node sets
        "last(", "position(", "count(", "id(", "local-name(", "namespace-uri(", "name(",
        // strings
        "string(", "concat(", "starts-with(", "contains(", "substring-before(",
        "substring-after(", "substring(", "string-length(", "normalize-space(", "translate(",
        // booleans
        "boolean(", "not(", "true(", "false(", "lang(",
        // numbers
        "number(", "sum(", "floor(", "ceiling(", "round(",
        // added by XSLT
        "document(", "key(", "format-number(", "current(", "unparsed-entity-uri(",
        "generate-id(", "system-property(", "element-available(", "function-available(",
        // node tests
        "node(", "text(", "comment(", "processing-instruction(",
    });
    return names;
}

// Kept apart from kElements because a literal result element can have any name, so find could not
// look it up.
const QStringList& literalResultAttributes()
{
    static const QStringList names = toList(
        {"use-attribute-sets", "version", "exclude-result-prefixes", "extension-element-prefixes"});
    return names;
}

}  // namespace completion
