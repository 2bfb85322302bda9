// Stylesheets the worker's tests run: text output around a body, and one that takes as long
// as asked.
#pragma once

#include <QString>

namespace testsupport {

inline QString stylesheet(const QString& body)
{
    return QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                          "<xsl:output method=\"text\"/>%1</xsl:stylesheet>")
        .arg(body);
}

// 2^depth calls, then "done"; at 200 it never ends, and it never grows.
inline QString exponential(int depth)
{
    return stylesheet(
        QStringLiteral(
            "<xsl:template match=\"/\"><xsl:call-template name=\"f\">"
            "<xsl:with-param name=\"n\" select=\"%1\"/></xsl:call-template>done</xsl:template>"
            "<xsl:template name=\"f\"><xsl:param name=\"n\"/><xsl:if test=\"$n &gt; 0\">"
            "<xsl:call-template name=\"f\"><xsl:with-param name=\"n\" select=\"$n - 1\"/>"
            "</xsl:call-template><xsl:call-template name=\"f\">"
            "<xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template></xsl:if>"
            "</xsl:template>")
            .arg(depth));
}

}  // namespace testsupport
