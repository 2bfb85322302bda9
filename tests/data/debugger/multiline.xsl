<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output omit-xml-declaration="yes"/>
<xsl:template match="/">
<out>
<xsl:value-of
    select="count(//item)"
    />
<done
 why="multi"/>
</out>
</xsl:template>
</xsl:stylesheet>
