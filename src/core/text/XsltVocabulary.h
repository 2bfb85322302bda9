// The XSLT 1.0 instructions and declarations with the attributes each allows, and the functions
// an expression may call, as the completion list offers them.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace completion {

// Local names of every XSLT 1.0 element, in document order of the language.
const QStringList& xsltElements();

// The attributes the element allows (its local name); empty for an unknown name.
QStringList xsltAttributes(QStringView localName);

// Whether the attribute of that element holds an expression or a pattern.
bool isExpressionAttribute(QStringView localName, QStringView attribute);

// The XPath 1.0 core functions and those XSLT adds, each with its "(".
const QStringList& expressionFunctions();

// The attributes a literal result element may carry in the XSLT namespace (local names).
const QStringList& literalResultAttributes();

}  // namespace completion
