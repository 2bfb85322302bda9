<?xml version="1.0"?>
<!-- Imports a local stylesheet file that imports itself. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="@SECRET_DIR_URL@/import-loop.xsl"/>
  <xsl:template match="/"><o/></xsl:template>
</xsl:stylesheet>
