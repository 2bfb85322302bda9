<?xml version="1.0"?>
<!-- Stops with a message that carries a computed value. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><o><xsl:message terminate="yes">Stopped at <xsl:value-of select="name(*)"/></xsl:message></o></xsl:template>
</xsl:stylesheet>
