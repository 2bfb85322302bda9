<?xml version="1.0"?>
<!-- Writes a file with exsl:document. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
  <xsl:template match="/"><o><exsl:document href="@HREF@"><written/></exsl:document></o></xsl:template>
</xsl:stylesheet>
