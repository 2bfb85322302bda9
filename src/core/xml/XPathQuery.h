// Trying an XPath expression on a document, and what a stylesheet offers as parameters.
#pragma once

#include "core/xml/XmlDocument.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace xml {

// One node of a node-set result, as the panel lists it.
struct XPathNode {
    QString kind;        // "要素", "属性", "テキスト", ...
    QString name;        // QName as written; a processing instruction's target; else empty
    qsizetype line = 0;  // 1-based; for an attribute its element's
    QString value;       // the start of its string value, on one line
};

struct XPathResult {
    enum class Type { NodeSet, Boolean, Number, String, Error };
    Type type = Type::Error;
    // A boolean, number or string as XPath's string() gives it; for Error the engine's reason.
    QString value;
    std::vector<XPathNode> nodes;  // the first kMaxXPathNodes of a node-set
    qsizetype nodeCount = 0;       // the node-set's size
    // The prefixes the expression could use: the root element's declarations, its default
    // namespace under the chosen prefix.
    std::vector<std::pair<QString, QString>> namespaces;
    bool stopped = false;
    bool outOfMemory = false;
};

constexpr qsizetype kMaxXPathNodes = 10000;
constexpr qsizetype kShortValueChars = 80;

// Evaluates expression with doc's root as the context node, with the functions a stylesheet
// has (EXSLT, document(), ...). The root element's namespaces are bound by their prefixes and
// its default namespace, when it declares one, to defaultPrefix. control, when given, stops the
// evaluation within moments.
XPathResult evaluateXPath(const Document& doc, const QString& expression,
                          const QString& defaultPrefix, JobControl* control = nullptr);

// A top-level xsl:param: its QName as written and its default (the select expression or the
// content), shortened to one line.
struct ParamDeclaration {
    QString name;
    QString defaultText;
    QString module;  // the file of the module that declares it; empty for the text itself
};
constexpr qsizetype kShortDefaultChars = 60;

// The stylesheet's own top-level parameters in document order; nullopt when the text does not
// parse. A text that is no XSLT stylesheet has none.
std::optional<std::vector<ParamDeclaration>> stylesheetParams(const QByteArray& xslUtf8);
// The same over the whole tree of xsl:import and xsl:include below the text (relative names
// resolved against the folder of path, else the current folder): each name once, declared as
// the module that wins by import precedence declares it. Modules that cannot be read are left
// out.
std::optional<std::vector<ParamDeclaration>> stylesheetTreeParams(const QByteArray& xslUtf8,
                                                                  const QString& path);

}  // namespace xml
