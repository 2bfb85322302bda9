<?xml version="1.0"?>
<!-- An XSLT 2.0 stylesheet that uses 2.0 instructions and functions. -->
<xsl:stylesheet version="2.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:template match="/">
    <xsl:for-each-group select="//*" group-by="name()"><xsl:value-of select="current-grouping-key()"/></xsl:for-each-group>
    <xsl:value-of select="upper-case(name(*))"/>
  </xsl:template>
</xsl:stylesheet>
