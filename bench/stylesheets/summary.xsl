<?xml version="1.0" encoding="UTF-8"?>
<!-- A document-wide summary: counts, sums and formatted numbers. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:output method="text" encoding="UTF-8"/>
	<xsl:template match="/">
		<xsl:variable name="closed" select="site/closed_auctions/closed_auction"/>
		<xsl:text>要素数: </xsl:text><xsl:value-of select="format-number(count(//*), '#,##0')"/>
		<xsl:text>&#10;属性数: </xsl:text><xsl:value-of select="format-number(count(//@*), '#,##0')"/>
		<xsl:text>&#10;出品数: </xsl:text><xsl:value-of select="format-number(count(site/regions/*/item), '#,##0')"/>
		<xsl:text>&#10;会員数: </xsl:text><xsl:value-of select="format-number(count(site/people/person), '#,##0')"/>
		<xsl:text>&#10;入札数: </xsl:text><xsl:value-of select="format-number(count(//bidder), '#,##0')"/>
		<xsl:text>&#10;入札増額合計: </xsl:text><xsl:value-of select="format-number(sum(//increase), '#,##0.00')"/>
		<xsl:text>&#10;現在価格合計: </xsl:text><xsl:value-of select="format-number(sum(site/open_auctions/open_auction/current), '#,##0.00')"/>
		<xsl:text>&#10;落札数: </xsl:text><xsl:value-of select="format-number(count($closed), '#,##0')"/>
		<xsl:text>&#10;落札価格合計: </xsl:text><xsl:value-of select="format-number(sum($closed/price), '#,##0.00')"/>
		<xsl:text>&#10;落札価格平均: </xsl:text><xsl:value-of select="format-number(sum($closed/price) div count($closed), '#,##0.00')"/>
		<xsl:text>&#10;年収平均: </xsl:text><xsl:value-of select="format-number(sum(//profile/@income) div count(//profile), '#,##0.00')"/>
		<xsl:text>&#10;文章数: </xsl:text><xsl:value-of select="format-number(count(//text), '#,##0')"/>
		<xsl:for-each select="site/regions/*">
			<xsl:text>&#10;</xsl:text><xsl:value-of select="name()"/>
			<xsl:text>: </xsl:text><xsl:value-of select="format-number(count(item), '#,##0')"/>
			<xsl:text> 件, 数量 </xsl:text><xsl:value-of select="format-number(sum(item/quantity), '#,##0')"/>
		</xsl:for-each>
		<xsl:text>&#10;</xsl:text>
	</xsl:template>
</xsl:stylesheet>
