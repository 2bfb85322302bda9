<?xml version="1.0" encoding="UTF-8"?>
<!-- An HTML report: every item sorted by location and name, closed auctions by price. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:output method="html" encoding="UTF-8" indent="yes"/>
	<xsl:template match="/">
		<html>
			<head>
				<title>競売レポート</title>
			</head>
			<body>
				<h1>出品一覧</h1>
				<table border="1">
					<tr><th>ID</th><th>地域</th><th>所在地</th><th>品名</th><th>説明</th></tr>
					<xsl:for-each select="site/regions/*/item">
						<xsl:sort select="location"/>
						<xsl:sort select="name"/>
						<tr>
							<td><xsl:value-of select="@id"/></td>
							<td><xsl:value-of select="name(..)"/></td>
							<td><xsl:value-of select="location"/></td>
							<td><xsl:value-of select="name"/></td>
							<td><xsl:value-of select="substring(description/text, 1, 60)"/></td>
						</tr>
					</xsl:for-each>
				</table>
				<h1>落札一覧</h1>
				<table border="1">
					<tr><th>価格</th><th>日付</th><th>出品者</th><th>落札者</th><th>品物</th></tr>
					<xsl:for-each select="site/closed_auctions/closed_auction">
						<xsl:sort select="price" data-type="number" order="descending"/>
						<tr>
							<td><xsl:value-of select="price"/></td>
							<td><xsl:value-of select="date"/></td>
							<td><xsl:value-of select="seller/@person"/></td>
							<td><xsl:value-of select="buyer/@person"/></td>
							<td><xsl:value-of select="itemref/@item"/></td>
						</tr>
					</xsl:for-each>
				</table>
			</body>
		</html>
	</xsl:template>
</xsl:stylesheet>
