<?xml version="1.0"?>
<!-- A stylesheet file that imports itself. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="import-loop.xsl"/>
  <xsl:template match="/"><o/></xsl:template>
</xsl:stylesheet>
