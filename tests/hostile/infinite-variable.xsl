<?xml version="1.0"?>
<!-- Global variables that refer to each other. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:variable name="a" select="$b"/>
  <xsl:variable name="b" select="$a"/>
  <xsl:template match="/"><xsl:value-of select="$a"/></xsl:template>
</xsl:stylesheet>
