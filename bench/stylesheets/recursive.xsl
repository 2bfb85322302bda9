<?xml version="1.0" encoding="UTF-8"?>
<!-- Recursive named templates: the start of every item description split into upper-cased words. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:output method="xml" encoding="UTF-8"/>
	<xsl:template match="/">
		<descriptions>
			<xsl:for-each select="site/regions/*/item">
				<item id="{@id}">
					<xsl:call-template name="words">
						<xsl:with-param name="text" select="normalize-space(substring(description/text, 1, 400))"/>
					</xsl:call-template>
				</item>
				<xsl:text>&#10;</xsl:text>
			</xsl:for-each>
		</descriptions>
	</xsl:template>
	<xsl:template name="words">
		<xsl:param name="text"/>
		<xsl:param name="count" select="0"/>
		<xsl:choose>
			<xsl:when test="contains($text, ' ')">
				<w><xsl:value-of select="translate(substring-before($text, ' '), 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')"/></w>
				<xsl:call-template name="words">
					<xsl:with-param name="text" select="substring-after($text, ' ')"/>
					<xsl:with-param name="count" select="$count + 1"/>
				</xsl:call-template>
			</xsl:when>
			<xsl:otherwise>
				<w><xsl:value-of select="translate($text, 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')"/></w>
				<count><xsl:value-of select="$count + 1"/></count>
			</xsl:otherwise>
		</xsl:choose>
	</xsl:template>
</xsl:stylesheet>
