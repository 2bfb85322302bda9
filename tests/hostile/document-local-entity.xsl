<?xml version="1.0"?>
<!-- document() of a local file that names another local file as an external entity. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><o><xsl:copy-of select="document('@SECRET_DOC_URL@')"/></o></xsl:template>
</xsl:stylesheet>
