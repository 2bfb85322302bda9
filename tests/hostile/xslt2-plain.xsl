<?xml version="1.0"?>
<!-- Declares XSLT 2.0 but uses only what 1.0 has: it runs in forwards-compatible mode. -->
<xsl:stylesheet version="2.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:template match="/"><xsl:value-of select="concat('root:', name(*))"/></xsl:template>
</xsl:stylesheet>
