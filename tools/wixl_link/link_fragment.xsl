<?xml version="1.0" encoding="utf-8"?>
<!--
  Links a WiX 3 fragment into a package source the way WiX's linker does, for wixl, which has
  neither <CustomActionRef> nor custom actions inside a <Fragment>:
    xsltproc -o Linked.wxs (the string parameter fragment=CorvaneNativeCA.wxs) link_fragment.xsl Package.wxs
  The first <CustomActionRef> to an action the fragment defines (in its own text or in the one file
  it includes) becomes the fragment's content; later references to it are dropped; a reference to an
  action the fragment does not define stops the link, as it stops WiX's. Everything else is copied
  as it is, preprocessor instructions included, for wixl to read.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:wix="http://schemas.microsoft.com/wix/2006/wi" exclude-result-prefixes="wix">
  <xsl:output method="xml" encoding="utf-8"/>

  <xsl:param name="fragment"/>
  <!-- Relative to the package source, as WiX reads the files named on its command line. -->
  <xsl:variable name="fragmentFile" select="document($fragment, /)"/>
  <xsl:variable name="content" select="$fragmentFile/wix:Wix/wix:Fragment/node()"/>
  <xsl:variable name="included"
                select="document(normalize-space($content[self::processing-instruction('include')]), $fragmentFile)"/>
  <xsl:variable name="defined"
                select="$content[self::wix:CustomAction]/@Id | $included/wix:Include/wix:CustomAction/@Id"/>

  <xsl:template match="wix:CustomActionRef">
    <xsl:variable name="id" select="@Id"/>
    <xsl:choose>
      <xsl:when test="not($defined[. = $id])">
        <xsl:message terminate="yes">link_fragment: <xsl:value-of select="$fragment"/> defines no action <xsl:value-of select="$id"/></xsl:message>
      </xsl:when>
      <xsl:when test="not(preceding::wix:CustomActionRef[@Id = $defined])">
        <xsl:copy-of select="$content"/>
      </xsl:when>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="@* | node()">
    <xsl:copy>
      <xsl:apply-templates select="@* | node()"/>
    </xsl:copy>
  </xsl:template>
</xsl:stylesheet>
