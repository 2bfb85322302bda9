<?xml version="1.0"?>
<!-- msxsl:node-set over a result tree fragment, as stylesheets written for the Windows engine do. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:msxsl="urn:schemas-microsoft-com:xslt">
  <xsl:output method="text"/>
  <xsl:variable name="rows"><row n="3"/><row n="1"/><row n="2"/></xsl:variable>
  <xsl:template match="/">
    <xsl:for-each select="msxsl:node-set($rows)/row"><xsl:sort select="@n"/><xsl:value-of select="@n"/></xsl:for-each>
    <xsl:value-of select="concat(':', count(msxsl:node-set($rows)/row))"/>
  </xsl:template>
</xsl:stylesheet>
