<?xml version="1.0" encoding="utf-8"?>
<!--
  Turns the WiX 4 authoring (the actions, their fragment and their include) into the WiX 3 dialect,
  so that wixl builds packages from it and the build can compare them with those built from the
  WiX 3 authoring. A whitelist: only the elements and attributes below pass, each one that WiX 4's
  schema (wixtoolset/web, src/xsd4/wix.xsd) has and whose WiX 3 form is known. Anything else stops
  the conversion with its name, so a WiX 3 attribute left in the WiX 4 files (BinaryKey) or one no
  WiX has fails the build instead of passing through to a package that looks right.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:v4="http://wixtoolset.org/schemas/v4/wxs" exclude-result-prefixes="v4">
  <xsl:output method="xml" encoding="utf-8" indent="yes"/>
  <xsl:strip-space elements="*"/>

  <xsl:variable name="v3" select="'http://schemas.microsoft.com/wix/2006/wi'"/>

  <!-- The attributes each element may carry, between blanks. -->
  <xsl:template name="allowed">
    <xsl:param name="element"/>
    <xsl:choose>
      <xsl:when test="$element = 'Binary'"> Id SourceFile </xsl:when>
      <xsl:when test="$element = 'Property'"> Id Value Secure </xsl:when>
      <xsl:when test="$element = 'CustomAction'"> Id BinaryRef DllEntry Property Value Execute Impersonate Return </xsl:when>
      <xsl:when test="$element = 'SetProperty'"> Action Id Value Sequence Before Condition </xsl:when>
      <xsl:when test="$element = 'Custom'"> Action Sequence Condition </xsl:when>
    </xsl:choose>
  </xsl:template>

  <!-- Stops at the first attribute of this element that is not on its list, and at any content: WiX 4
       writes a condition as an attribute, and these elements have no children here. -->
  <xsl:template name="whitelisted">
    <xsl:if test="* | text()">
      <xsl:message terminate="yes">WiX 4 authoring here has no content inside &lt;<xsl:value-of select="local-name()"/>&gt; (a WiX 3 condition as text?)</xsl:message>
    </xsl:if>
    <xsl:variable name="allowed">
      <xsl:call-template name="allowed">
        <xsl:with-param name="element" select="local-name()"/>
      </xsl:call-template>
    </xsl:variable>
    <xsl:for-each select="@*">
      <xsl:if test="namespace-uri() != '' or not(contains($allowed, concat(' ', local-name(), ' ')))">
        <xsl:message terminate="yes">WiX 4 has no attribute <xsl:value-of select="name()"/> on &lt;<xsl:value-of select="local-name(..)"/>&gt; (or it has no known WiX 3 form)</xsl:message>
      </xsl:if>
    </xsl:for-each>
  </xsl:template>

  <xsl:template match="v4:Wix | v4:Fragment | v4:Include | v4:InstallExecuteSequence">
    <xsl:if test="@*">
      <xsl:message terminate="yes">WiX 4 authoring here has no attribute <xsl:value-of select="name(@*[1])"/> on &lt;<xsl:value-of select="local-name()"/>&gt;</xsl:message>
    </xsl:if>
    <xsl:element name="{local-name()}" namespace="{$v3}">
      <xsl:apply-templates select="node()"/>
    </xsl:element>
  </xsl:template>

  <xsl:template match="v4:Binary | v4:Property | v4:CustomAction">
    <xsl:call-template name="whitelisted"/>
    <xsl:element name="{local-name()}" namespace="{$v3}">
      <xsl:apply-templates select="@*"/>
    </xsl:element>
  </xsl:template>

  <!-- WiX 3 writes a sequenced action's condition as the element's text. -->
  <xsl:template match="v4:Custom">
    <xsl:call-template name="whitelisted"/>
    <xsl:if test="not(@Sequence)">
      <xsl:message terminate="yes">&lt;Custom Action="<xsl:value-of select="@Action"/>"&gt; needs an explicit Sequence: wixl misplaces Before and After</xsl:message>
    </xsl:if>
    <xsl:element name="Custom" namespace="{$v3}">
      <xsl:apply-templates select="@*[local-name() != 'Condition']"/>
      <xsl:value-of select="@Condition"/>
    </xsl:element>
  </xsl:template>

  <!-- <SetProperty> is a type-51 action that WiX 4 numbers one below the action it stands before
       (the action must have its own number in the same file, and no other action stand before it). -->
  <xsl:template match="v4:SetProperty">
    <xsl:call-template name="whitelisted"/>
    <xsl:variable name="before" select="@Before"/>
    <xsl:variable name="anchor" select="//v4:Custom[@Action = $before]"/>
    <xsl:if test="@Sequence != 'execute' or not($before) or not($anchor/@Sequence)
                  or count(//v4:SetProperty[@Before = $before]) != 1">
      <xsl:message terminate="yes">&lt;SetProperty Id="<xsl:value-of select="@Id"/>"&gt;: only Sequence="execute" with Before an action numbered in the same file, alone before it, has a known WiX 3 form</xsl:message>
    </xsl:if>
    <xsl:variable name="action">
      <xsl:choose>
        <xsl:when test="@Action"><xsl:value-of select="@Action"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="concat('Set', @Id)"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:element name="CustomAction" namespace="{$v3}">
      <xsl:attribute name="Id"><xsl:value-of select="$action"/></xsl:attribute>
      <xsl:attribute name="Property"><xsl:value-of select="@Id"/></xsl:attribute>
      <xsl:attribute name="Value"><xsl:value-of select="@Value"/></xsl:attribute>
      <xsl:attribute name="Execute">immediate</xsl:attribute>
      <xsl:attribute name="Impersonate">yes</xsl:attribute>
    </xsl:element>
    <xsl:element name="InstallExecuteSequence" namespace="{$v3}">
      <xsl:element name="Custom" namespace="{$v3}">
        <xsl:attribute name="Action"><xsl:value-of select="$action"/></xsl:attribute>
        <xsl:attribute name="Sequence"><xsl:value-of select="$anchor/@Sequence - 1"/></xsl:attribute>
        <xsl:value-of select="@Condition"/>
      </xsl:element>
    </xsl:element>
  </xsl:template>

  <xsl:template match="v4:CustomAction/@BinaryRef">
    <xsl:attribute name="BinaryKey"><xsl:value-of select="."/></xsl:attribute>
  </xsl:template>

  <xsl:template match="@*">
    <xsl:copy/>
  </xsl:template>

  <!-- An included WiX 4 file becomes its WiX 3 counterpart, converted beside it under the name
       without ".wix4". -->
  <xsl:template match="processing-instruction('include')">
    <xsl:variable name="file" select="normalize-space(.)"/>
    <xsl:if test="not(contains($file, '.wix4.'))">
      <xsl:message terminate="yes">&lt;?include <xsl:value-of select="$file"/>?&gt; names no WiX 4 file</xsl:message>
    </xsl:if>
    <xsl:processing-instruction name="include">
      <xsl:value-of select="concat(substring-before($file, '.wix4.'), '.', substring-after($file, '.wix4.'), ' ')"/>
    </xsl:processing-instruction>
  </xsl:template>

  <xsl:template match="processing-instruction()">
    <xsl:message terminate="yes">&lt;?<xsl:value-of select="name()"/>?&gt; has no place in the WiX 4 authoring</xsl:message>
  </xsl:template>

  <xsl:template match="comment()"/>

  <xsl:template match="*">
    <xsl:message terminate="yes">WiX 4 authoring here has no element &lt;<xsl:value-of select="name()"/>&gt; (or it has no known WiX 3 form)</xsl:message>
  </xsl:template>
</xsl:stylesheet>
