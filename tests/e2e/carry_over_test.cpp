// The two carry-over actions inside a real installer session, against an Uninstall key written
// with the real registry API and a real configuration file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/engine_session.h"
#include "harness/real_state.h"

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

TEST(CarryOver, RenamesTheRealConfigFileWithItsBytesIntact) {
  e2e::ScopedFolder folder(L"Corvane Carry Over");
  ASSERT_TRUE(folder.Write(kConfig, kConfigBytes));
  ASSERT_TRUE(folder.Write(std::wstring(kConfig) + L".old", "stale copy of an earlier run"));
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  session.SetProperty(L"APPDIR", folder.Path());

  const e2e::ActionOutcome outcome = session.CallExport("PreserveHostExeConfig");

  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
  const std::wstring configPath = folder.PathOf(kConfig);
  EXPECT_EQ(outcome.lines,
            (Lines{L"Begin PreserveHostExeConfig", L"Install directory: " + folder.Path(),
                   L"Found config file: " + configPath, L"Renamed config to: " + configPath + L".old",
                   L"End PreserveHostExeConfig"}));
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

}  // namespace
