<?xml version="1.0"?>
<!-- 900 nested result elements: deep, but inside the engine's template depth. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output omit-xml-declaration="yes"/>
  <xsl:template match="/"><xsl:call-template name="nest"><xsl:with-param name="n" select="900"/></xsl:call-template></xsl:template>
  <xsl:template name="nest">
    <xsl:param name="n"/>
    <xsl:if test="$n &gt; 0"><d><xsl:call-template name="nest"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template></d></xsl:if>
  </xsl:template>
</xsl:stylesheet>
