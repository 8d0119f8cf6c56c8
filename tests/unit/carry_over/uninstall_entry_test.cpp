#include "carry_over/uninstall_entry.h"

#include "carry_over_world.h"
#include "fake_windows/fake_windows_test.h"

namespace {

using carry_over_test::Found;
using carry_over_test::kProduct;
using carry_over_test::Register;
using carry_over_test::UninstallKey;
using Lines = std::vector<std::wstring>;

struct ProbeCase {
  const char* name;
  DWORD view;
  const wchar_t* version;   // null: not registered
  const wchar_t* location;  // null: not registered
  bool keyExists;
  bool found;
  const wchar_t* line;      // null: nothing logged
};

class ProbeUninstallEntryCases : public FakeWindowsTest,
                                 public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeUninstallEntryCases, ReadsTheEntryOfOneView) {
  const ProbeCase& c = GetParam();
  const fake::View view = c.view == KEY_WOW64_32KEY ? fake::View::Bits32 : fake::View::Bits64;
  if (c.keyExists) Register(world, view, c.version, c.location);
  // The other view holds something else, which must not leak in.
  const fake::View other = view == fake::View::Bits32 ? fake::View::Bits64 : fake::View::Bits32;
  Register(world, other, L"9.9.9.9", L"C:\\Other\\");

  UninstallEntry entry;
  for (WCHAR& unit : entry.DisplayVersion) unit = L'x';
  for (WCHAR& unit : entry.InstallLocation) unit = L'y';
  EXPECT_EQ(ProbeUninstallEntry(fake::kSession, kProduct, c.view, &entry), c.found);

  EXPECT_EQ(std::wstring(entry.DisplayVersion), c.keyExists && c.version ? c.version : L"");
  EXPECT_EQ(std::wstring(entry.InstallLocation), c.keyExists && c.location ? c.location : L"");
  // Zero-filled before the read: nothing of the earlier content survives past the text.
  for (DWORD index = static_cast<DWORD>(wcslen(entry.DisplayVersion));
       index < kDisplayVersionCapacity; ++index) {
    EXPECT_EQ(entry.DisplayVersion[index], L'\0') << index;
  }
  for (DWORD index = static_cast<DWORD>(wcslen(entry.InstallLocation));
       index < kInstallLocationCapacity; ++index) {
    EXPECT_EQ(entry.InstallLocation[index], L'\0') << index;
  }
  EXPECT_EQ(world->log, c.line ? Lines{c.line} : Lines{});

  ASSERT_EQ(world->registry.opens.size(), 1u);
  EXPECT_EQ(world->registry.opens[0].path, UninstallKey());
  EXPECT_EQ(world->registry.opens[0].access, static_cast<REGSAM>(KEY_READ | c.view));
  if (c.keyExists) {
    // Both values asked for at their fields' full byte sizes, then the key closed.
    std::vector<std::wstring> steps;
    for (const std::wstring& entryLine : world->journal) {
      if (entryLine.rfind(L"RegQueryValueExW", 0) == 0 || entryLine.rfind(L"close regkey", 0) == 0 ||
          entryLine.rfind(L"log: ", 0) == 0)
        steps.push_back(entryLine.substr(0, entryLine.find(L'#')));
    }
    Lines expected = {L"RegQueryValueExW DisplayVersion bytes=128",
                      L"RegQueryValueExW InstallLocation bytes=520", L"close regkey"};
    if (c.line) expected.push_back(std::wstring(L"log: ") + c.line);
    EXPECT_EQ(steps, expected);
  }
}

const std::wstring kFound64 = Found(L"64-bit", L"6.9.5.0", L"C:\\Program Files\\Corvane\\");
const std::wstring kFound32 = Found(L"32-bit", L"6.9.5", L"C:\\Corvane");
const std::wstring kNoLocation = Found(L"64-bit", L"6.9.5.0", L"(none)");

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeUninstallEntryCases,
    ::testing::Values(
        ProbeCase{"Found64", KEY_WOW64_64KEY, L"6.9.5.0", L"C:\\Program Files\\Corvane\\", true,
                  true, kFound64.c_str()},
        ProbeCase{"Found32", KEY_WOW64_32KEY, L"6.9.5", L"C:\\Corvane", true, true,
                  kFound32.c_str()},
        ProbeCase{"NoLocation", KEY_WOW64_64KEY, L"6.9.5.0", nullptr, true, true,
                  kNoLocation.c_str()},
        ProbeCase{"EmptyLocation", KEY_WOW64_64KEY, L"6.9.5.0", L"", true, true,
                  kNoLocation.c_str()},
        ProbeCase{"NoVersion", KEY_WOW64_64KEY, nullptr, L"C:\\Corvane", true, false, nullptr},
        ProbeCase{"EmptyVersion", KEY_WOW64_32KEY, L"", L"C:\\Corvane", true, false, nullptr},
        ProbeCase{"NoValues", KEY_WOW64_64KEY, nullptr, nullptr, true, false, nullptr},
        ProbeCase{"NoKey", KEY_WOW64_64KEY, nullptr, nullptr, false, false, nullptr},
        ProbeCase{"NoKey32", KEY_WOW64_32KEY, nullptr, nullptr, false, false, nullptr}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

using ProbeUninstallEntryTest = FakeWindowsTest;

TEST_F(ProbeUninstallEntryTest, AKeyThatFailsToOpenIsNotFoundAndLeavesTheRecordZero) {
  Register(world, fake::View::Bits64, L"6.9.5.0", L"C:\\Corvane");
  world->registry.Key(fake::View::Bits64, UninstallKey()).openError = ERROR_ACCESS_DENIED;
  UninstallEntry entry;
  for (WCHAR& unit : entry.DisplayVersion) unit = L'x';
  for (WCHAR& unit : entry.InstallLocation) unit = L'y';
  EXPECT_FALSE(ProbeUninstallEntry(fake::kSession, kProduct, KEY_WOW64_64KEY, &entry));
  for (WCHAR unit : entry.DisplayVersion) EXPECT_EQ(unit, L'\0');
  for (WCHAR unit : entry.InstallLocation) EXPECT_EQ(unit, L'\0');
  EXPECT_TRUE(world->log.empty());
  EXPECT_TRUE(world->JournalOf(L"RegQueryValueExW").empty());
}

TEST_F(ProbeUninstallEntryTest, NothingOfAnEarlierProbeSurvives) {
  Register(world, fake::View::Bits64, L"6.9.5.0", L"C:\\Corvane");
  Register(world, fake::View::Bits32, L"6.1", nullptr);
  UninstallEntry entry;
  ASSERT_TRUE(ProbeUninstallEntry(fake::kSession, kProduct, KEY_WOW64_64KEY, &entry));
  ASSERT_TRUE(ProbeUninstallEntry(fake::kSession, kProduct, KEY_WOW64_32KEY, &entry));
  EXPECT_EQ(std::wstring(entry.DisplayVersion), L"6.1");
  EXPECT_EQ(std::wstring(entry.InstallLocation), L"");
  EXPECT_FALSE(ProbeUninstallEntry(fake::kSession, L"{other}", KEY_WOW64_64KEY, &entry));
  EXPECT_EQ(std::wstring(entry.DisplayVersion), L"");
  EXPECT_EQ(world->log, (Lines{Found(L"64-bit", L"6.9.5.0", L"C:\\Corvane"),
                               Found(L"32-bit", L"6.1", L"(none)")}));
}

TEST_F(ProbeUninstallEntryTest, AnyViewOtherThan32BitIsLabelled64Bit) {
  Register(world, fake::View::Bits64, L"1.0", L"C:\\A");
  UninstallEntry entry;
  EXPECT_TRUE(ProbeUninstallEntry(fake::kSession, kProduct, 0, &entry));
  EXPECT_EQ(world->log, Lines{Found(L"64-bit", L"1.0", L"C:\\A")});
  EXPECT_EQ(world->registry.opens[0].access, static_cast<REGSAM>(KEY_READ));
}

TEST_F(ProbeUninstallEntryTest, OtherTypesAreTakenAsStored) {
  const std::wstring key = UninstallKey();
  world->registry.SetString(fake::View::Bits64, key, L"DisplayVersion", L"6.9", true,
                            REG_EXPAND_SZ);
  world->registry.SetString(fake::View::Bits64, key, L"InstallLocation", L"%ProgramFiles%\\C",
                            true, REG_EXPAND_SZ);
  UninstallEntry entry;
  EXPECT_TRUE(ProbeUninstallEntry(fake::kSession, kProduct, KEY_WOW64_64KEY, &entry));
  EXPECT_EQ(std::wstring(entry.InstallLocation), L"%ProgramFiles%\\C");

  // Binary data: its bytes become the text, as far as they go.
  world->registry.SetBytes(fake::View::Bits64, key, L"DisplayVersion", REG_BINARY,
                           std::string("7\0.\0" "1\0", 6));
  EXPECT_TRUE(ProbeUninstallEntry(fake::kSession, kProduct, KEY_WOW64_64KEY, &entry));
  EXPECT_EQ(std::wstring(entry.DisplayVersion), L"7.1");
}

// A field always ends with a zero inside its capacity; a value that did not read whole leaves its
// field empty.
struct LimitCase {
  const char* name;
  size_t versionLength;
  bool versionTerminated;
  size_t locationLength;
  bool locationTerminated;
  size_t expectedVersion;   // characters kept
  size_t expectedLocation;
};

class ProbeAtTheFieldLimits : public FakeWindowsTest,
                              public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ProbeAtTheFieldLimits, KeepsEachFieldTerminatedAndNeverPartlyFilled) {
  const LimitCase& c = GetParam();
  const std::wstring version(c.versionLength, L'7');
  std::wstring location = L"C:\\";
  location.append(c.locationLength - 3, L'd');
  world->registry.SetString(fake::View::Bits64, UninstallKey(), L"DisplayVersion", version,
                            c.versionTerminated);
  world->registry.SetString(fake::View::Bits64, UninstallKey(), L"InstallLocation", location,
                            c.locationTerminated);
  UninstallEntry entry;
  const bool found = ProbeUninstallEntry(fake::kSession, kProduct, KEY_WOW64_64KEY, &entry);
  EXPECT_EQ(found, c.expectedVersion > 0);
  EXPECT_EQ(entry.DisplayVersion[kDisplayVersionCapacity - 1], L'\0');
  EXPECT_EQ(entry.InstallLocation[kInstallLocationCapacity - 1], L'\0');
  EXPECT_EQ(std::wstring(entry.DisplayVersion), version.substr(0, c.expectedVersion));
  EXPECT_EQ(std::wstring(entry.InstallLocation), location.substr(0, c.expectedLocation));
  if (found) {
    EXPECT_EQ(world->log,
              Lines{Found(L"64-bit", version.substr(0, c.expectedVersion),
                          c.expectedLocation > 0 ? location.substr(0, c.expectedLocation)
                                                 : L"(none)")});
  } else {
    EXPECT_TRUE(world->log.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeAtTheFieldLimits,
    ::testing::Values(
        // The longest values that fit with their terminators.
        LimitCase{"Longest", 63, true, 259, true, 63, 259},
        // One more character: the query needs more room, and the field stays empty.
        LimitCase{"OneTooLong", 64, true, 260, true, 0, 0},
        LimitCase{"FarTooLong", 200, true, 900, true, 0, 0},
        // Stored without a terminator and filling the field exactly: cut by one.
        LimitCase{"ExactlyFullBare", 64, false, 260, false, 63, 259},
        // Stored without a terminator, shorter than the field: whole.
        LimitCase{"ShortBare", 10, false, 40, false, 10, 40},
        LimitCase{"VersionTooLongLocationFits", 70, true, 100, true, 0, 100},
        LimitCase{"VersionFitsLocationTooLong", 8, true, 261, false, 8, 0}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST_F(ProbeUninstallEntryTest, AQueryThatFailsLeavesItsFieldEmpty) {
  Register(world, fake::View::Bits64, L"6.9.5.0", L"C:\\Corvane");
  world->registry.Key(fake::View::Bits64, UninstallKey()).values[L"InstallLocation"].queryError =
      ERROR_ACCESS_DENIED;
  UninstallEntry entry;
  EXPECT_TRUE(ProbeUninstallEntry(fake::kSession, kProduct, KEY_WOW64_64KEY, &entry));
  for (WCHAR unit : entry.InstallLocation) EXPECT_EQ(unit, L'\0');
  EXPECT_EQ(world->log, Lines{Found(L"64-bit", L"6.9.5.0", L"(none)")});

  world->registry.Key(fake::View::Bits64, UninstallKey()).values[L"DisplayVersion"].queryError =
      ERROR_INVALID_DATA;
  EXPECT_FALSE(ProbeUninstallEntry(fake::kSession, kProduct, KEY_WOW64_64KEY, &entry));
  for (WCHAR unit : entry.DisplayVersion) EXPECT_EQ(unit, L'\0');
  EXPECT_EQ(world->JournalOf(L"close regkey#").size(), 2u);
}

}  // namespace
