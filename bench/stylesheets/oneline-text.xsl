<?xml version="1.0" encoding="UTF-8"?>
<!-- Text output on one line, built by recursive named templates: every item as a record of its
     description's upper-cased words. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:output method="text" encoding="UTF-8"/>
	<xsl:template match="/">
		<xsl:text>[</xsl:text>
		<xsl:for-each select="site/regions/*/item">
			<xsl:if test="position() &gt; 1">,</xsl:if>
			<xsl:text>{"id":"</xsl:text><xsl:value-of select="@id"/><xsl:text>","words":[</xsl:text>
			<xsl:call-template name="words">
				<xsl:with-param name="text" select="normalize-space(description)"/>
			</xsl:call-template>
			<xsl:text>]}</xsl:text>
		</xsl:for-each>
		<xsl:text>]</xsl:text>
	</xsl:template>
	<xsl:template name="words">
		<xsl:param name="text"/>
		<xsl:choose>
			<xsl:when test="contains($text, ' ')">
				<xsl:call-template name="word">
					<xsl:with-param name="w" select="substring-before($text, ' ')"/>
				</xsl:call-template>
				<xsl:text>,</xsl:text>
				<xsl:call-template name="words">
					<xsl:with-param name="text" select="substring-after($text, ' ')"/>
				</xsl:call-template>
			</xsl:when>
			<xsl:otherwise>
				<xsl:call-template name="word">
					<xsl:with-param name="w" select="$text"/>
				</xsl:call-template>
			</xsl:otherwise>
		</xsl:choose>
	</xsl:template>
	<xsl:template name="word">
		<xsl:param name="w"/>
		<xsl:text>"</xsl:text>
		<xsl:value-of select="translate($w, 'abcdefghijklmnopqrstuvwxyz&quot;\', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ__')"/>
		<xsl:text>"</xsl:text>
	</xsl:template>
</xsl:stylesheet>
