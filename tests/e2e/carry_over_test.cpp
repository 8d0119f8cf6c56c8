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
  const std::wstring old = std::wstring(kConfig) + L".old";
  ASSERT_TRUE(folder.Write(kConfig, kConfigBytes));
  ASSERT_TRUE(folder.Write(old, "stale copy of an earlier run"));
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  session.SetProperty(L"APPDIR", folder.Path());

  const e2e::ActionOutcome outcome = session.CallExport("PreserveHostExeConfig");

  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
  Lines expected = RenamedInAppDir(folder);
  expected.insert(expected.begin() + 3, L"Moved earlier copy aside: " + folder.PathOf(old) + L" -> " +
                                            folder.PathOf(old + L".1"));
  EXPECT_EQ(outcome.lines, expected);
  EXPECT_FALSE(folder.Exists(kConfig));
  bool found = false;
  EXPECT_EQ(folder.Read(old, &found), kConfigBytes);
  EXPECT_TRUE(found);
  EXPECT_EQ(folder.Read(old + L".1"), "stale copy of an earlier run");
}

// The ".old" of an earlier upgrade and the copy already moved aside before it both stay, byte for
// byte; the new ".old" is the configuration just renamed.
TEST(CarryOver, KeepsEarlierCopiesUnderTheNextFreeNumber) {
  e2e::ScopedFolder folder(L"Corvane Carry Over Earlier Copies");
  const std::wstring old = std::wstring(kConfig) + L".old";
  ASSERT_TRUE(folder.Write(kConfig, kConfigBytes));
  ASSERT_TRUE(folder.Write(old, "the second upgrade's copy"));
  ASSERT_TRUE(folder.Write(old + L".1", "the first upgrade's copy"));
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  session.SetProperty(L"APPDIR", folder.Path());

  const e2e::ActionOutcome outcome = session.CallExport("PreserveHostExeConfig");

  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
  const std::wstring configPath = folder.PathOf(kConfig);
  EXPECT_EQ(outcome.lines,
            (Lines{L"Begin PreserveHostExeConfig", L"Install directory: " + folder.Path(),
                   L"Found config file: " + configPath,
                   L"Moved earlier copy aside: " + folder.PathOf(old) + L" -> " + folder.PathOf(old + L".2"),
                   L"Renamed config to: " + folder.PathOf(old), L"End PreserveHostExeConfig"}));
  EXPECT_FALSE(folder.Exists(kConfig));
  EXPECT_EQ(folder.Read(old), kConfigBytes);
  EXPECT_EQ(folder.Read(old + L".1"), "the first upgrade's copy");
  EXPECT_EQ(folder.Read(old + L".2"), "the second upgrade's copy");
}

std::wstring NotKept(const std::wstring& configPath) {
  return L"Could not keep the configuration " + configPath +
         L" - stopping the upgrade so that it is not lost. Run the installation elevated and close "
         L"any program that holds the file, then try again.";
}

// A configuration held open by another program without sharing its deletion cannot be renamed:
// the action stops the installation, and the file stays as it was.
TEST(CarryOver, StopsWhenTheConfigIsHeldOpen) {
  e2e::ScopedFolder folder(L"Corvane Carry Over Held");
  ASSERT_TRUE(folder.Write(kConfig, kConfigBytes));
  const std::wstring configPath = folder.PathOf(kConfig);
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  session.SetProperty(L"APPDIR", folder.Path());
  {
    e2e::ScopedHeldOpen held(configPath);
    ASSERT_TRUE(held.Held());

    const e2e::ActionOutcome outcome = session.CallExport("PreserveHostExeConfig");

    EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_EQ(outcome.lines,
              (Lines{L"Begin PreserveHostExeConfig", L"Install directory: " + folder.Path(),
                     L"Found config file: " + configPath,
                     L"Failed to rename config file (error 32)", NotKept(configPath),
                     L"End PreserveHostExeConfig"}));
    // Run by the engine from the package, the answer fails the action.
    EXPECT_EQ(session.DoAction(L"PreserveHostExeConfig").answer,
              static_cast<UINT>(ERROR_INSTALL_FAILURE));
  }
  EXPECT_EQ(folder.Read(kConfig), kConfigBytes);
  EXPECT_FALSE(folder.Exists(std::wstring(kConfig) + L".old"));
}

struct RegisteredFolderCase {
  const char* name;
  REGSAM view;
  const wchar_t* label;
  bool appDirHoldsOne;
};

// APPDIR names a folder without the configuration (the package's default), and the earlier
// Corvane is registered elsewhere: in a folder of the customer's own (64-bit view) or in the
// 32-bit Program Files (32-bit view). Its configuration is kept there, unless APPDIR holds one.
TEST(CarryOver, KeepsTheConfigInTheFolderTheEarlierProductRegistered) {
  const RegisteredFolderCase cases[] = {
      {"custom folder, 64-bit view", KEY_WOW64_64KEY, L"64-bit", false},
      {"32-bit view", KEY_WOW64_32KEY, L"32-bit", false},
      {"APPDIR holds one too", KEY_WOW64_64KEY, L"64-bit", true},
  };
  for (const RegisteredFolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::ScopedFolder appDir(L"Corvane Default Folder");
    e2e::ScopedFolder registered(L"Corvane Registered Folder");
    ASSERT_TRUE(registered.Write(kConfig, kConfigBytes));
    if (c.appDirHoldsOne) {
      ASSERT_TRUE(appDir.Write(kConfig, "the default"));
    }
    const std::wstring location = registered.Path() + L"\\";
    e2e::ScopedUninstallKey key(kProduct, c.view, L"6.9.5.0", location);
    ASSERT_TRUE(key.Written());
    e2e::EngineSession session;
    ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
    session.SetProperty(L"APPDIR", appDir.Path() + L"\\");
    session.SetProperty(L"OLDPRODUCTS", kProduct);

    const e2e::ActionOutcome outcome = session.CallExport("PreserveHostExeConfig");

    EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
    const std::wstring appDirConfig = appDir.PathOf(kConfig);
    const std::wstring configPath = registered.PathOf(kConfig);
    if (c.appDirHoldsOne) {
      EXPECT_EQ(outcome.lines,
                (Lines{L"Begin PreserveHostExeConfig", L"Install directory: " + appDir.Path() + L"\\",
                       L"Found config file: " + appDirConfig,
                       L"Renamed config to: " + appDirConfig + L".old", L"End PreserveHostExeConfig"}));
      EXPECT_EQ(appDir.Read(std::wstring(kConfig) + L".old"), "the default");
      EXPECT_EQ(registered.Read(kConfig), kConfigBytes);
      EXPECT_FALSE(registered.Exists(std::wstring(kConfig) + L".old"));
      continue;
    }
    EXPECT_EQ(outcome.lines,
              (Lines{L"Begin PreserveHostExeConfig", L"Install directory: " + appDir.Path() + L"\\",
                     std::wstring(L"Found in ") + c.label + L" registry - version: '6.9.5.0', location: '" +
                         location + L"'",
                     L"Config file not found in APPDIR; using the earlier product's registered folder: " +
                         location,
                     L"Found config file: " + configPath, L"Renamed config to: " + configPath + L".old",
                     L"End PreserveHostExeConfig"}));
    EXPECT_FALSE(registered.Exists(kConfig));
    EXPECT_EQ(registered.Read(std::wstring(kConfig) + L".old"), kConfigBytes);
    EXPECT_FALSE(appDir.Exists(std::wstring(kConfig) + L".old"));
  }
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

    // Again, with that ".old" there: the line that names two paths, then the one that stops.
    ASSERT_TRUE(folder.Write(kConfig, "<configuration/>"));
    const std::wstring configPath = folder.PathOf(kConfig);
    const std::wstring old = configPath + L".old";
    const e2e::ActionOutcome again = session.CallExport("PreserveHostExeConfig");
    EXPECT_EQ(again.answer, static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(again.lines,
              (Lines{L"Begin PreserveHostExeConfig", L"Install directory: " + folder.Path(),
                     L"Found config file: " + configPath,
                     L"Moved earlier copy aside: " + old + L" -> " + old + L".1",
                     L"Renamed config to: " + old, L"End PreserveHostExeConfig"}));
    ASSERT_TRUE(folder.Write(kConfig, "<configuration/>"));
    e2e::ScopedHeldOpen held(configPath);
    ASSERT_TRUE(held.Held());
    const e2e::ActionOutcome stopped = session.CallExport("PreserveHostExeConfig");
    EXPECT_EQ(stopped.answer, static_cast<UINT>(ERROR_INSTALL_FAILURE));
    ASSERT_FALSE(stopped.lines.empty());
    EXPECT_EQ(stopped.lines[stopped.lines.size() - 2], NotKept(configPath));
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
