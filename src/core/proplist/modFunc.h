// Moving between an element's markup and its content.
#pragma once

#include <QString>
#include <QStringView>

namespace modFunc {

// The characters between the first ">" and the last "<" that follows it; "" when no "<"
// follows the first ">".
QString StripOuterElement(QStringView pstrText);

// Markup of one element named pstrTag around pstrText: escaped through the engine when
// pblnEscape, else plain concatenation ("<tag/>" for an empty text).
QString WrapInElement(const QString& pstrText, const QString& pstrTag, bool pblnEscape);

}  // namespace modFunc
