<?xml version="1.0"?>
<!-- Writes a file with Xalan's redirect:write. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:redirect="org.apache.xalan.xslt.extensions.Redirect" extension-element-prefixes="redirect">
  <xsl:template match="/"><o><redirect:write file="@HREF@"><written/></redirect:write></o></xsl:template>
</xsl:stylesheet>
