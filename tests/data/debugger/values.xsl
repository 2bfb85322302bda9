<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:variable name="first" select="'one'"/>
<xsl:variable name="items" select="//item"/>
<xsl:variable name="tree"><b>bold</b></xsl:variable>
<xsl:template match="/">
<xsl:call-template name="outer">
<xsl:with-param name="p" select="1 + 1"/>
</xsl:call-template>
</xsl:template>
<xsl:template name="outer">
<xsl:param name="p"/>
<xsl:variable name="local" select="$p * 10"/>
<xsl:call-template name="inner">
<xsl:with-param name="q" select="$local &gt; 5"/>
</xsl:call-template>
</xsl:template>
<xsl:template name="inner">
<xsl:param name="q"/>
<done><xsl:value-of select="$q"/></done>
</xsl:template>
</xsl:stylesheet>
