<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:import href="list.xsl"/>
<xsl:param name="limit" select="2"/>
<xsl:template match="/">
<out>
<xsl:apply-templates select="catalog/item" mode="list"/>
<xsl:call-template name="countdown">
<xsl:with-param name="n" select="$limit"/>
</xsl:call-template>
<xsl:for-each select="catalog/item">
<xsl:sort select="@id" data-type="number"/>
<id><xsl:value-of select="@id"/></id>
</xsl:for-each>
</out>
</xsl:template>
<xsl:template name="countdown">
<xsl:param name="n"/>
<xsl:if test="$n &gt; 0">
<xsl:call-template name="countdown">
<xsl:with-param name="n" select="$n - 1"/>
</xsl:call-template>
</xsl:if>
</xsl:template>
</xsl:stylesheet>
