<?xml version="1.0"?>
<!-- document() on the loopback listener. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><o><xsl:copy-of select="document('http://127.0.0.1:@PORT@/d.xml')"/></o></xsl:template>
</xsl:stylesheet>
