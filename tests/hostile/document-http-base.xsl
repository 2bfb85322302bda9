<?xml version="1.0"?>
<!-- A relative document() against an http base. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xml:base="http://127.0.0.1:@PORT@/base/">
  <xsl:template match="/"><o><xsl:copy-of select="document('d.xml')"/></o></xsl:template>
</xsl:stylesheet>
