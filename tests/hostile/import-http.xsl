<?xml version="1.0"?>
<!-- xsl:import from the loopback listener. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="http://127.0.0.1:@PORT@/imported.xsl"/>
  <xsl:template match="/"><o/></xsl:template>
</xsl:stylesheet>
