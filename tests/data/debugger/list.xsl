<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="item" mode="list">
<xsl:variable name="name" select="string(@name)"/>
<li><xsl:value-of select="$name"/></li>
</xsl:template>
</xsl:stylesheet>
