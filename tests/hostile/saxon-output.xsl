<?xml version="1.0"?>
<!-- Writes a file with saxon:output. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:saxon="http://icl.com/saxon" extension-element-prefixes="saxon">
  <xsl:template match="/"><o><saxon:output href="@HREF@"><written/></saxon:output></o></xsl:template>
</xsl:stylesheet>
