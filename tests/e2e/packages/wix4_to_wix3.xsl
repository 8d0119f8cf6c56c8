<?xml version="1.0" encoding="utf-8"?>
<!--
  Turns the WiX 4 include into the WiX 3 dialect, so that wixl builds a package from it and the
  build can compare that package with the one built from the shipped WiX 3 include. Only the
  elements the include uses have a known WiX 3 form; any other stops the conversion, rather than
  pass through an element whose meaning wixl would not build.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:v4="http://wixtoolset.org/schemas/v4/wxs" exclude-result-prefixes="v4">
  <xsl:output method="xml" encoding="utf-8" indent="yes"/>
  <xsl:strip-space elements="*"/>

  <xsl:variable name="v3" select="'http://schemas.microsoft.com/wix/2006/wi'"/>

  <xsl:template match="v4:Include | v4:Binary | v4:Property | v4:CustomAction | v4:InstallExecuteSequence">
    <xsl:element name="{local-name()}" namespace="{$v3}">
      <xsl:apply-templates select="@* | node()"/>
    </xsl:element>
  </xsl:template>

  <!-- WiX 3 writes a sequenced action's condition as the element's text. -->
  <xsl:template match="v4:Custom">
    <xsl:element name="Custom" namespace="{$v3}">
      <xsl:apply-templates select="@*[local-name() != 'Condition']"/>
      <xsl:value-of select="@Condition"/>
    </xsl:element>
  </xsl:template>

  <xsl:template match="v4:CustomAction/@BinaryRef">
    <xsl:attribute name="BinaryKey"><xsl:value-of select="."/></xsl:attribute>
  </xsl:template>

  <xsl:template match="@*">
    <xsl:copy/>
  </xsl:template>

  <xsl:template match="comment()"/>

  <xsl:template match="*">
    <xsl:message terminate="yes">No WiX 3 form is known for &lt;<xsl:value-of select="name()"/>&gt;</xsl:message>
  </xsl:template>
</xsl:stylesheet>
