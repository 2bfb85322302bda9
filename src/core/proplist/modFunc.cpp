#include "core/proplist/modFunc.h"

#include "core/xml/XmlDocument.h"

namespace modFunc {

QString StripOuterElement(QStringView pstrText)
{
    // Everything after the first ">" (the whole text when there is none) ...
    const qsizetype p = pstrText.indexOf(u'>');
    const QStringView rest = pstrText.sliced(p + 1);
    // ... up to the last "<" in it. Without such a "<" there is no content: a lone
    // self-closing tag, or a text without markup.
    const qsizetype q = rest.lastIndexOf(u'<');
    if (q < 0)
        return QString();
    return rest.first(q).toString();
}

QString WrapInElement(const QString& pstrText, const QString& pstrTag, bool pblnEscape)
{
    if (!pblnEscape) {
        if (pstrText.isEmpty())
            return QLatin1Char('<') + pstrTag + QLatin1String("/>");
        return QLatin1Char('<') + pstrTag + QLatin1Char('>') + pstrText + QLatin1String("</")
            + pstrTag + QLatin1Char('>');
    }

    xml::Document doc;
    xml::Node element = doc.createElement(pstrTag);
    element.setText(pstrText);
    // The engine writes line breaks in character data as they are (a CR is not turned into a
    // character reference), which NewLineText relies on to split lines at CR LF.
    return element.xml();
}

}  // namespace modFunc
