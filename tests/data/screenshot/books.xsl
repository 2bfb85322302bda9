<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" indent="yes"/>
  <xsl:template match="/蔵書">
    <xsl:message>本は <xsl:value-of select="count(本)"/> 冊です。</xsl:message>
    <html>
      <body>
        <h1>蔵書一覧</h1>
        <table>
          <xsl:for-each select="本">
            <xsl:sort select="@年"/>
            <tr>
              <td><xsl:value-of select="@年"/></td>
              <td><xsl:value-of select="書名"/></td>
              <td><xsl:value-of select="著者"/></td>
            </tr>
          </xsl:for-each>
        </table>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
