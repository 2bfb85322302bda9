<?xml version="1.0"?>
<!-- A template that applies itself to the same node without end. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><xsl:apply-templates select="."/></xsl:template>
</xsl:stylesheet>
