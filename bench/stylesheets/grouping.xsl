<?xml version="1.0" encoding="UTF-8"?>
<!-- Muenchian grouping: items by location, closed auctions by seller. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:output method="xml" encoding="UTF-8" indent="yes"/>
	<xsl:key name="by-location" match="item" use="location"/>
	<xsl:key name="by-seller" match="closed_auction" use="seller/@person"/>
	<xsl:template match="/">
		<groups>
			<xsl:for-each select="site/regions/*/item[generate-id() = generate-id(key('by-location', location)[1])]">
				<xsl:sort select="location"/>
				<location name="{location}" count="{count(key('by-location', location))}">
					<xsl:for-each select="key('by-location', location)">
						<item id="{@id}"><xsl:value-of select="name"/></item>
					</xsl:for-each>
				</location>
			</xsl:for-each>
			<xsl:for-each select="site/closed_auctions/closed_auction[generate-id() = generate-id(key('by-seller', seller/@person)[1])]">
				<xsl:variable name="sales" select="key('by-seller', seller/@person)"/>
				<seller person="{seller/@person}" sales="{count($sales)}" total="{sum($sales/price)}"/>
			</xsl:for-each>
		</groups>
	</xsl:template>
</xsl:stylesheet>
