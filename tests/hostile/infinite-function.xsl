<?xml version="1.0"?>
<!-- An EXSLT function that calls itself without end. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:func="http://exslt.org/functions" xmlns:my="urn:my" extension-element-prefixes="func">
  <func:function name="my:again"><xsl:param name="n"/><func:result select="my:again($n + 1)"/></func:function>
  <xsl:template match="/"><xsl:value-of select="my:again(0)"/></xsl:template>
</xsl:stylesheet>
