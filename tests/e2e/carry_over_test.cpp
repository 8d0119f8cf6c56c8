// The two carry-over actions inside a real installer session, against an Uninstall key written
// with the real registry API and a real configuration file; and the log-line table through them,
// in paths and property values that the engine would read as templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/engine_session.h"
#include "harness/real_state.h"
#include "unit/foundation/log_line_table.h"

namespace {

using Lines = std::vector<std::wstring>;

// A product code of this suite's own, so that no other scenario's keys are seen.
const wchar_t kProduct[] = L"{C0A1E2B3-7E57-4C4C-8D8D-CA77C0FE0042}";
const wchar_t kConfig[] = L"Corvane.Host.exe.config";

TEST(CarryOver, StampsTheEntryRegisteredOnlyInThe32BitView) {
  e2e::ScopedUninstallKey key(kProduct, KEY_WOW64_32KEY, L"6.9.4.2", L"C:\\Corvane Old\\");
  ASSERT_TRUE(key.Written());
  ASSERT_EQ(e2e::UninstallValue(kProduct, KEY_WOW64_64KEY, L"DisplayVersion"), L"");
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  session.SetProperty(L"OLDPRODUCTS", kProduct);
  session.SetProperty(L"APPDIR", L"");

  const e2e::ActionOutcome outcome = session.CallExport("SetStampUpgradeData");

  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
  const std::wstring value = L"corvdirectory=C:\\Corvane Old\\;oldversion=6.9.4.2";
  EXPECT_EQ(outcome.lines,
            (Lines{L"Begin SetStampUpgradeData", std::wstring(L"Product Code found: ") + kProduct,
                   L"Found in 32-bit registry - version: '6.9.4.2', location: 'C:\\Corvane Old\\'",
                   L"APPDIR empty, using InstallLocation from registry",
                   L"Final version: 6.9.4.2", L"Final APPDIR: C:\\Corvane Old\\",
                   L"Set STAMPUPGRADE_DATA: " + value, L"End SetStampUpgradeData"}));
  EXPECT_EQ(session.Property(L"STAMPUPGRADE_DATA"), value);
}

TEST(CarryOver, TheEngineRunsTheStampingFromThePackage) {
  e2e::ScopedUninstallKey key(kProduct, KEY_WOW64_32KEY, L"6.9.5", L"");
  ASSERT_TRUE(key.Written());
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  session.SetProperty(L"OLDPRODUCTS", kProduct);
  session.SetProperty(L"APPDIR", L"D:\\Apps\\Corvane;x");

  const e2e::ActionOutcome outcome = session.DoAction(L"SetStampUpgradeData");

  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(session.Property(L"STAMPUPGRADE_DATA"),
            L"corvdirectory=D:\\Apps\\Corvane;x;oldversion=6.9.5");
}

const std::string kConfigBytes =
    std::string("<?xml version=\"1.0\"?>\r\n<configuration>\xC3\xA9\x00\x01\xFF</configuration>\r\n",
                61);

// What PreserveHostExeConfig logs when it renames the configuration in the folder APPDIR names.
Lines RenamedInAppDir(const e2e::ScopedFolder& folder) {
  const std::wstring configPath = folder.PathOf(kConfig);
  return {L"Begin PreserveHostExeConfig", L"Install directory: " + folder.Path(),
          L"Found config file: " + configPath, L"Renamed config to: " + configPath + L".old",
          L"End PreserveHostExeConfig"};
}

TEST(CarryOver, RenamesTheRealConfigFileWithItsBytesIntact) {
  e2e::ScopedFolder folder(L"Corvane Carry Over");
  ASSERT_TRUE(folder.Write(kConfig, kConfigBytes));
  ASSERT_TRUE(folder.Write(std::wstring(kConfig) + L".old", "stale copy of an earlier run"));
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  session.SetProperty(L"APPDIR", folder.Path());

  const e2e::ActionOutcome outcome = session.CallExport("PreserveHostExeConfig");

  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(outcome.lines, RenamedInAppDir(folder));
  EXPECT_FALSE(folder.Exists(kConfig));
  bool found = false;
  EXPECT_EQ(folder.Read(std::wstring(kConfig) + L".old", &found), kConfigBytes);
  EXPECT_TRUE(found);
}

TEST(CarryOver, FindsTheConfigThroughThe32BitLocationWhenAppDirIsEmpty) {
  e2e::ScopedFolder folder(L"Corvane Carry Over 32");
  ASSERT_TRUE(folder.Write(kConfig, kConfigBytes));
  e2e::ScopedUninstallKey key(kProduct, KEY_WOW64_32KEY, L"6.9.4.2", folder.Path() + L"\\");
  ASSERT_TRUE(key.Written());
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  session.SetProperty(L"APPDIR", L"");
  session.SetProperty(L"OLDPRODUCTS", kProduct);

  const e2e::ActionOutcome outcome = session.CallExport("PreserveHostExeConfig");

  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
  const std::wstring configPath = folder.PathOf(kConfig);
  EXPECT_EQ(outcome.lines,
            (Lines{L"Begin PreserveHostExeConfig",
                   L"Found in 32-bit registry - version: '6.9.4.2', location: '" + folder.Path() +
                       L"\\'",
                   L"Install directory: " + folder.Path() + L"\\",
                   L"Found config file: " + configPath, L"Renamed config to: " + configPath + L".old",
                   L"End PreserveHostExeConfig"}));
  EXPECT_EQ(folder.Read(std::wstring(kConfig) + L".old"), kConfigBytes);
}

// The lines of the table that can name a folder under %TEMP% with a whole path in every log line.
Lines FolderNames() {
  Lines names;
  for (const std::wstring& line : log_lines::Table()) {
    if (!line.empty() && line.size() <= 64 && line.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos) {
      names.push_back(line);
    }
  }
  return names;
}

bool AnyHolds(const Lines& lines, wchar_t character) {
  for (const std::wstring& line : lines) {
    if (line.find(character) != std::wstring::npos) return true;
  }
  return false;
}

TEST(CarryOver, LogsThePathsOfAConfigInFoldersNamedAfterTheLogLineTable) {
  const Lines names = FolderNames();
  for (const wchar_t character : std::wstring(L"[]{}%")) {
    ASSERT_TRUE(AnyHolds(names, character)) << "no folder name holds " << static_cast<char>(character);
  }
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  // Values for what the names name, so an unescaped line would come out changed.
  session.SetProperty(L"a", L"ProductCode");
  for (const std::wstring& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    e2e::ScopedFolder folder(name);
    ASSERT_TRUE(folder.Write(kConfig, "<configuration/>"));
    session.SetProperty(L"APPDIR", folder.Path());

    const e2e::ActionOutcome outcome = session.CallExport("PreserveHostExeConfig");

    EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(outcome.lines, RenamedInAppDir(folder));
    EXPECT_TRUE(folder.Exists(std::wstring(kConfig) + L".old"));
  }
}

// Every line of the table that fits APPDIR, as APPDIR: it comes back in two lines, and in the
// property written as it came.
TEST(CarryOver, LogsEveryAppDirOfTheLogLineTableAsGiven) {
  e2e::ScopedUninstallKey key(kProduct, KEY_WOW64_32KEY, L"6.9.4.2", L"C:\\Corvane Old\\");
  ASSERT_TRUE(key.Written());
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  session.SetProperty(L"a", L"ProductCode");
  session.SetProperty(L"OLDPRODUCTS", kProduct);
  for (const std::wstring& line : log_lines::Table()) {
    // An empty APPDIR is none, and APPDIR is read into 260 characters, its end included.
    if (line.empty() || line.size() >= MAX_PATH) continue;
    SCOPED_TRACE(std::string(line.begin(), line.end()));
    session.SetProperty(L"APPDIR", line);

    const e2e::ActionOutcome outcome = session.CallExport("SetStampUpgradeData");

    EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
    const std::wstring value = L"corvdirectory=" + line + L";oldversion=6.9.4.2";
    EXPECT_EQ(outcome.lines,
              (Lines{L"Begin SetStampUpgradeData", std::wstring(L"Product Code found: ") + kProduct,
                     L"Found in 32-bit registry - version: '6.9.4.2', location: 'C:\\Corvane Old\\'",
                     L"Final version: 6.9.4.2", L"Final APPDIR: " + line, L"Set STAMPUPGRADE_DATA: " + value,
                     L"End SetStampUpgradeData"}));
    EXPECT_EQ(session.Property(L"STAMPUPGRADE_DATA"), value);
  }
}

}  // namespace
