#include "carry_over/upgrade_data.h"

#include <algorithm>
#include <optional>

#include "carry_over_world.h"
#include "fake_windows/fake_windows_test.h"

namespace {

using carry_over_test::Found;
using carry_over_test::kProduct;
using carry_over_test::Register;
using Lines = std::vector<std::wstring>;

const std::wstring kBegin = L"Begin SetStampUpgradeData";
const std::wstring kEnd = L"End SetStampUpgradeData";
const std::wstring kNotAnUpgrade = L"OLDPRODUCTS is empty - not an upgrade";
const std::wstring kProductFound = std::wstring(L"Product Code found: ") + kProduct;
const std::wstring kNotFound = L"Product not found in either registry view";
const std::wstring kAppDirFailed =
    L"APPDIR property retrieval failed - will use registry InstallLocation if available";
const std::wstring kUsingLocation = L"APPDIR empty, using InstallLocation from registry";
const std::wstring kSkip =
    L"APPDIR and InstallLocation both empty - skip STAMPUPGRADE_DATA; StampUpgradeFile will skip.";

std::wstring Both(const std::wstring& version) {
  return L"Found in both views, using version: " + version;
}
std::wstring FinalVersion(const std::wstring& version) { return L"Final version: " + version; }
std::wstring FinalAppDir(const std::wstring& directory) { return L"Final APPDIR: " + directory; }
std::wstring SetLine(const std::wstring& value) { return L"Set STAMPUPGRADE_DATA: " + value; }

struct Entry {
  std::optional<std::wstring> version;   // none: not registered in this view
  std::optional<std::wstring> location;  // none: no InstallLocation value
};
const Entry kAbsent = {std::nullopt, std::nullopt};

void RegisterEntry(fake::World* world, fake::View view, const Entry& entry) {
  if (!entry.version) return;
  Register(world, view, entry.version->c_str(), entry.location ? entry.location->c_str() : nullptr);
}

struct StampCase {
  std::string name;
  std::optional<std::wstring> oldProducts;
  std::optional<std::wstring> appDir;
  Entry entry64;
  Entry entry32;
  Lines lines;
  std::optional<std::wstring> value;  // what STAMPUPGRADE_DATA is set to, if it is
  bool probes = true;
  UINT appDirRefusal = ERROR_SUCCESS;  // the code the APPDIR read alone answers, if not 0
};

std::vector<StampCase> Cases() {
  const std::wstring unreadable(260, L'A');  // one character too many for the 260-unit buffer
  const std::wstring longest = L"C:\\" + std::wstring(256, L'x');  // 259 characters
  const std::wstring version63(63, L'9');
  std::vector<StampCase> cases = {
      {"NoOldProducts", std::nullopt, L"C:\\Corvane", {L"6.9.5.0", L"C:\\Reg"}, kAbsent,
       {kBegin, kNotAnUpgrade}, std::nullopt, false},
      {"EmptyOldProducts", L"", L"C:\\Corvane", {L"6.9.5.0", L"C:\\Reg"}, kAbsent,
       {kBegin, kNotAnUpgrade}, std::nullopt, false},
      // One character more than a product code: the 39-unit buffer cannot hold it.
      {"OldProductsOf39Characters", std::wstring(kProduct) + L"X", L"C:\\Corvane",
       {L"6.9.5.0", L"C:\\Reg"}, kAbsent, {kBegin, kNotAnUpgrade}, std::nullopt, false},
      {"TwoProductCodes", std::wstring(kProduct) + L";" + kProduct, L"C:\\Corvane",
       {L"6.9.5.0", L"C:\\Reg"}, kAbsent, {kBegin, kNotAnUpgrade}, std::nullopt, false},
      {"InNeitherView", kProduct, L"C:\\Corvane", kAbsent, kAbsent,
       {kBegin, kProductFound, kNotFound}, std::nullopt},
      {"KeyWithoutVersionInBothViews", kProduct, L"C:\\Corvane", {L"", L"C:\\Reg"},
       {L"", L"C:\\Reg32"}, {kBegin, kProductFound, kNotFound}, std::nullopt},
      {"Only64AppDirSet", kProduct, L"C:\\Corvane", {L"6.9.5.0", L"C:\\Reg"}, kAbsent,
       {kBegin, kProductFound, Found(L"64-bit", L"6.9.5.0", L"C:\\Reg"), FinalVersion(L"6.9.5.0"),
        FinalAppDir(L"C:\\Corvane"), SetLine(L"corvdirectory=C:\\Corvane;oldversion=6.9.5.0"),
        kEnd},
       L"corvdirectory=C:\\Corvane;oldversion=6.9.5.0"},
      {"Only32AppDirSet", kProduct, L"D:\\Apps\\Corvane", kAbsent, {L"6.9.4.2", L"C:\\Reg32"},
       {kBegin, kProductFound, Found(L"32-bit", L"6.9.4.2", L"C:\\Reg32"),
        FinalVersion(L"6.9.4.2"), FinalAppDir(L"D:\\Apps\\Corvane"),
        SetLine(L"corvdirectory=D:\\Apps\\Corvane;oldversion=6.9.4.2"), kEnd},
       L"corvdirectory=D:\\Apps\\Corvane;oldversion=6.9.4.2"},
      {"BothViewsAppDirUnreadable", kProduct, unreadable, {L"6.9.5.0", L"C:\\Reg64\\"},
       {L"6.9.4.0", L"C:\\Reg32\\"},
       {kBegin, kProductFound, Found(L"64-bit", L"6.9.5.0", L"C:\\Reg64\\"),
        Found(L"32-bit", L"6.9.4.0", L"C:\\Reg32\\"), Both(L"6.9.5.0"), kAppDirFailed,
        kUsingLocation, FinalVersion(L"6.9.5.0"), FinalAppDir(L"C:\\Reg64\\"),
        SetLine(L"corvdirectory=C:\\Reg64\\;oldversion=6.9.5.0"), kEnd},
       L"corvdirectory=C:\\Reg64\\;oldversion=6.9.5.0"},
      // OLDPRODUCTS is read, APPDIR refused with a code other than ERROR_MORE_DATA.
      {"AppDirRefused", kProduct, L"C:\\Corvane", {L"6.9.5.0", L"C:\\Reg"}, kAbsent,
       {kBegin, kProductFound, Found(L"64-bit", L"6.9.5.0", L"C:\\Reg"), kAppDirFailed,
        kUsingLocation, FinalVersion(L"6.9.5.0"), FinalAppDir(L"C:\\Reg"),
        SetLine(L"corvdirectory=C:\\Reg;oldversion=6.9.5.0"), kEnd},
       L"corvdirectory=C:\\Reg;oldversion=6.9.5.0", true, ERROR_FUNCTION_FAILED},
      {"NoDirectoryFromEitherSource", kProduct, std::nullopt, {L"6.9.5.0", std::nullopt}, kAbsent,
       {kBegin, kProductFound, Found(L"64-bit", L"6.9.5.0", L"(none)"), FinalVersion(L"6.9.5.0"),
        FinalAppDir(L"(empty)"), kSkip, kEnd},
       std::nullopt},
      {"AppDirUnreadableAndNoLocation", kProduct, unreadable, kAbsent, {L"6.9", L""},
       {kBegin, kProductFound, Found(L"32-bit", L"6.9", L"(none)"), kAppDirFailed,
        FinalVersion(L"6.9"), FinalAppDir(L"(empty)"), kSkip, kEnd},
       std::nullopt},
      {"EmptyAppDirUsesTheLocationQuietly", kProduct, L"", {L"6.9.5.0", L"C:\\Reg"}, kAbsent,
       {kBegin, kProductFound, Found(L"64-bit", L"6.9.5.0", L"C:\\Reg"), kUsingLocation,
        FinalVersion(L"6.9.5.0"), FinalAppDir(L"C:\\Reg"),
        SetLine(L"corvdirectory=C:\\Reg;oldversion=6.9.5.0"), kEnd},
       L"corvdirectory=C:\\Reg;oldversion=6.9.5.0"},
      {"EqualVersionsKeep64", kProduct, std::nullopt, {L"6.9.5.0", L"C:\\Reg64"},
       {L"6.9.5", L"C:\\Reg32"},
       {kBegin, kProductFound, Found(L"64-bit", L"6.9.5.0", L"C:\\Reg64"),
        Found(L"32-bit", L"6.9.5", L"C:\\Reg32"), Both(L"6.9.5.0"), kUsingLocation,
        FinalVersion(L"6.9.5.0"), FinalAppDir(L"C:\\Reg64"),
        SetLine(L"corvdirectory=C:\\Reg64;oldversion=6.9.5.0"), kEnd},
       L"corvdirectory=C:\\Reg64;oldversion=6.9.5.0"},
      {"Newer32Wins", kProduct, std::nullopt, {L"6.9", L"C:\\Reg64"}, {L"6.9.0.1", L"C:\\Reg32"},
       {kBegin, kProductFound, Found(L"64-bit", L"6.9", L"C:\\Reg64"),
        Found(L"32-bit", L"6.9.0.1", L"C:\\Reg32"), Both(L"6.9.0.1"), kUsingLocation,
        FinalVersion(L"6.9.0.1"), FinalAppDir(L"C:\\Reg32"),
        SetLine(L"corvdirectory=C:\\Reg32;oldversion=6.9.0.1"), kEnd},
       L"corvdirectory=C:\\Reg32;oldversion=6.9.0.1"},
      {"Newer64Wins", kProduct, L"C:\\App", {L"6.10", L"C:\\Reg64"}, {L"6.9.9.9", L"C:\\Reg32"},
       {kBegin, kProductFound, Found(L"64-bit", L"6.10", L"C:\\Reg64"),
        Found(L"32-bit", L"6.9.9.9", L"C:\\Reg32"), Both(L"6.10"), FinalVersion(L"6.10"),
        FinalAppDir(L"C:\\App"), SetLine(L"corvdirectory=C:\\App;oldversion=6.10"), kEnd},
       L"corvdirectory=C:\\App;oldversion=6.10"},
      // The chosen entry's location only, never the other view's.
      {"Newer64WithoutLocation", kProduct, L"", {L"7.0.0.0", std::nullopt}, {L"6.9.5.0", L"C:\\Reg32"},
       {kBegin, kProductFound, Found(L"64-bit", L"7.0.0.0", L"(none)"),
        Found(L"32-bit", L"6.9.5.0", L"C:\\Reg32"), Both(L"7.0.0.0"), FinalVersion(L"7.0.0.0"),
        FinalAppDir(L"(empty)"), kSkip, kEnd},
       std::nullopt},
      {"TrailingBackslashStays", kProduct, L"C:\\Corvane\\", {L"6.9.5.0", std::nullopt}, kAbsent,
       {kBegin, kProductFound, Found(L"64-bit", L"6.9.5.0", L"(none)"), FinalVersion(L"6.9.5.0"),
        FinalAppDir(L"C:\\Corvane\\"), SetLine(L"corvdirectory=C:\\Corvane\\;oldversion=6.9.5.0"),
        kEnd},
       L"corvdirectory=C:\\Corvane\\;oldversion=6.9.5.0"},
      {"SemicolonUnescaped", kProduct, L"C:\\a;b=c", {L"6.9.5.0", std::nullopt}, kAbsent,
       {kBegin, kProductFound, Found(L"64-bit", L"6.9.5.0", L"(none)"), FinalVersion(L"6.9.5.0"),
        FinalAppDir(L"C:\\a;b=c"), SetLine(L"corvdirectory=C:\\a;b=c;oldversion=6.9.5.0"), kEnd},
       L"corvdirectory=C:\\a;b=c;oldversion=6.9.5.0"},
      {"ThreePartVersionKept", kProduct, L"C:\\Corvane", {L"6.9.5", std::nullopt}, kAbsent,
       {kBegin, kProductFound, Found(L"64-bit", L"6.9.5", L"(none)"), FinalVersion(L"6.9.5"),
        FinalAppDir(L"C:\\Corvane"), SetLine(L"corvdirectory=C:\\Corvane;oldversion=6.9.5"),
        kEnd},
       L"corvdirectory=C:\\Corvane;oldversion=6.9.5"},
  };
  // The longest directory and version: the value (348 characters) and its line are not cut.
  const std::wstring longestValue = L"corvdirectory=" + longest + L";oldversion=" + version63;
  cases.push_back({"LongestValue", kProduct, longest, {version63, std::nullopt}, kAbsent,
                   {kBegin, kProductFound, Found(L"64-bit", version63, L"(none)"),
                    FinalVersion(version63), FinalAppDir(longest), SetLine(longestValue), kEnd},
                   longestValue});
  return cases;
}

class SetStampUpgradeDataCases : public FakeWindowsTest,
                                 public ::testing::WithParamInterface<StampCase> {};

TEST_P(SetStampUpgradeDataCases, LogsDecidesAndPublishes) {
  const StampCase& c = GetParam();
  if (c.oldProducts) world->properties[L"OLDPRODUCTS"] = *c.oldProducts;
  if (c.appDir) world->properties[L"APPDIR"] = *c.appDir;
  if (c.appDirRefusal != ERROR_SUCCESS) world->propertyFailures[L"APPDIR"] = c.appDirRefusal;
  RegisterEntry(world, fake::View::Bits64, c.entry64);
  RegisterEntry(world, fake::View::Bits32, c.entry32);

  EXPECT_EQ(SetStampUpgradeData(fake::kSession), static_cast<UINT>(ERROR_SUCCESS));

  EXPECT_EQ(world->log, c.lines);
  const std::vector<std::wstring> sets = world->JournalOf(L"set property ");
  if (c.value) {
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], L"set property STAMPUPGRADE_DATA=" + *c.value);
    EXPECT_EQ(world->properties[L"STAMPUPGRADE_DATA"], *c.value);
    // Set first, then reported.
    const auto& journal = world->journal;
    auto set = std::find(journal.begin(), journal.end(), sets[0]);
    auto reported = std::find(journal.begin(), journal.end(), L"log: " + SetLine(*c.value));
    ASSERT_NE(reported, journal.end());
    EXPECT_LT(set, reported);
  } else {
    EXPECT_TRUE(sets.empty());
    EXPECT_EQ(world->properties.count(L"STAMPUPGRADE_DATA"), 0u);
  }
  // Both views, always, 64-bit first; nothing probed before an upgrade is known.
  if (c.probes) {
    ASSERT_EQ(world->registry.opens.size(), 2u);
    EXPECT_EQ(world->registry.opens[0].access, static_cast<REGSAM>(KEY_READ | KEY_WOW64_64KEY));
    EXPECT_EQ(world->registry.opens[1].access, static_cast<REGSAM>(KEY_READ | KEY_WOW64_32KEY));
    EXPECT_EQ(world->registry.opens[0].path, carry_over_test::UninstallKey());
  } else {
    EXPECT_TRUE(world->registry.opens.empty());
    EXPECT_EQ(world->propertyReads, std::vector<std::wstring>{L"OLDPRODUCTS"});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetStampUpgradeDataCases, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<StampCase>& info) {
                           return info.param.name;
                         });

using SetStampUpgradeDataTest = FakeWindowsTest;

TEST_F(SetStampUpgradeDataTest, AFailedPropertyWriteIsLoggedAsAFailure) {
  world->properties[L"OLDPRODUCTS"] = kProduct;
  world->properties[L"APPDIR"] = L"C:\\Corvane";
  Register(world, fake::View::Bits64, L"6.9.5.0", nullptr);
  world->failures["MsiSetPropertyW"] = ERROR_FUNCTION_FAILED;

  EXPECT_EQ(SetStampUpgradeData(fake::kSession), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(world->log, (Lines{kBegin, kProductFound, Found(L"64-bit", L"6.9.5.0", L"(none)"),
                               FinalVersion(L"6.9.5.0"), FinalAppDir(L"C:\\Corvane"),
                               L"Failed to set STAMPUPGRADE_DATA (error 1627)", kEnd}));
  EXPECT_EQ(world->JournalOf(L"set property "),
            std::vector<std::wstring>{
                L"set property STAMPUPGRADE_DATA=corvdirectory=C:\\Corvane;oldversion=6.9.5.0"});
}

TEST_F(SetStampUpgradeDataTest, ReadsOldProductsThenAppDirOnlyAfterTheProbes) {
  world->properties[L"OLDPRODUCTS"] = kProduct;
  world->properties[L"APPDIR"] = L"C:\\Corvane";
  Register(world, fake::View::Bits32, L"6.9.5.0", nullptr);
  SetStampUpgradeData(fake::kSession);
  EXPECT_EQ(world->propertyReads, (std::vector<std::wstring>{L"OLDPRODUCTS", L"APPDIR"}));
  // Each probe's key closed before the next is opened.
  Lines steps;
  for (const std::wstring& entry : world->journal) {
    if (entry.rfind(L"RegOpenKeyExW", 0) == 0 || entry.rfind(L"close regkey", 0) == 0)
      steps.push_back(entry.substr(0, entry.find(L'#')));
  }
  const std::wstring open = L"RegOpenKeyExW " + carry_over_test::UninstallKey() + L" access=";
  EXPECT_EQ(steps, (Lines{open + L"0x20119", open + L"0x20219", L"close regkey"}));
}

}  // namespace
