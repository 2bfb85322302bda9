// Values given for a stylesheet's top-level parameters.
#pragma once

#include <QString>

namespace transform {

// An XPath expression whose value is exactly value: a literal in whichever quotes it does not
// hold, concat() of literals when it holds both kinds.
QString quoteStringParam(const QString& value);

}  // namespace transform
