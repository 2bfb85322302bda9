<?xml version="1.0"?>
<!-- Writes a file with the XSLT 1.1 draft's xsl:document. -->
<xsl:stylesheet version="1.1" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><o><xsl:document href="@HREF@"><written/></xsl:document></o></xsl:template>
</xsl:stylesheet>
