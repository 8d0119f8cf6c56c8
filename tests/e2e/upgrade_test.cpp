// The whole job: a real major upgrade of an installed Corvane by the upgrade package, run by the
// installer engine as msiexec /qn would, with the four actions in their sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "expected/product_facts.h"
#include "fixture_versions.h"
#include "harness/box_watcher.h"
#include "harness/engine_log.h"
#include "harness/engine_session.h"
#include "harness/installation.h"
#include "harness/real_state.h"

namespace {

using e2e::ActionLines;
using e2e::ActionStarted;
using e2e::ArtifactPath;
using e2e::InstallOutcome;
using e2e::kCorvaneUpgradeCode;
using fixture_versions::kHostAtMinimum;
using fixture_versions::kHostBelowMinimum;
using fixture_versions::kPrevious;

bool Holds(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::wstring WithSeparator(const std::wstring& folder) {
  return !folder.empty() && folder.back() == L'\\' ? folder : folder + L"\\";
}

// The names of the files in a folder, in the order the file system lists them.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found = {};
  const HANDLE search = FindFirstFileW((WithSeparator(folder) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

const std::string kCustomerConfig =
    "<?xml version=\"1.0\"?>\r\n<configuration><appSettings><add key=\"Port\" value=\"4711\"/>"
    "</appSettings></configuration>\r\n";

std::wstring NotKept(const std::wstring& configPath) {
  return L"Could not keep the configuration " + configPath +
         L" - stopping the upgrade so that it is not lost. Run the installation elevated and close "
         L"any program that holds the file, then try again.";
}

// An installed earlier Corvane whose service runs a host program of the given version, and the
// checker ready in a folder whose name has a blank.
class Upgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::RemoveProductsOf(kCorvaneUpgradeCode);
    ASSERT_TRUE(checkerFolder_.CopyIn(ArtifactPath(L"dbvetter_standin.exe"), L"Dbvetter.exe"));
  }
  void TearDown() override {
    e2e::RemoveProductsOf(kCorvaneUpgradeCode);
    // No package owns the preserved copies, so uninstalling leaves them behind.
    if (!location_.empty()) {
      DeleteFileW((ConfigPath() + L".old").c_str());
      for (int number = 1; number <= 3; ++number) {
        DeleteFileW((ConfigPath() + L".old." + std::to_wstring(number)).c_str());
      }
    }
  }

  // Installs the earlier Corvane and answers its product code; the configuration file it
  // installed is at ConfigPath().
  std::wstring InstallPrevious(const wchar_t* package, REGSAM view,
                               const std::wstring& commandLine = L"") {
    const InstallOutcome install = e2e::InstallPackage(ArtifactPath(package), commandLine);
    EXPECT_EQ(install.answer, static_cast<UINT>(ERROR_SUCCESS));
    const std::vector<std::wstring> products = e2e::ProductsOf(kCorvaneUpgradeCode);
    if (products.size() != 1) {
      ADD_FAILURE() << "expected one installed Corvane, found " << products.size();
      return std::wstring();
    }
    location_ = e2e::UninstallValue(products[0], view, L"InstallLocation");
    EXPECT_FALSE(location_.empty());
    return products[0];
  }

  void RegisterHost(const wchar_t* hostProgram) {
    ASSERT_TRUE(hostFolder_.CopyIn(ArtifactPath(hostProgram), L"Corvane.Host.exe"));
    service_.reset(new e2e::ScopedService(L"Corvane", L"\"" + hostFolder_.PathOf(L"Corvane.Host.exe") + L"\" -service"));
    ASSERT_TRUE(service_->Created());
  }

  InstallOutcome RunUpgrade(const wchar_t* package = L"CorvaneMongoDBUpgrade.msi") {
    return e2e::InstallPackage(ArtifactPath(package),
                               L"AI_DBVETTER.EXE=\"" + checkerFolder_.PathOf(L"Dbvetter.exe") + L"\"");
  }

  std::wstring ConfigPath() const { return WithSeparator(location_) + L"Corvane.Host.exe.config"; }

  // The earlier configuration as the customer edited it, in place of the default it installed.
  void EditConfiguration() { ASSERT_TRUE(e2e::WriteFileBytes(ConfigPath(), kCustomerConfig)); }

  e2e::ScopedFolder hostFolder_{L"Corvane Host"};
  e2e::ScopedFolder checkerFolder_{L"Corvane Tools"};
  std::unique_ptr<e2e::ScopedService> service_;
  std::wstring location_;
};

// Every way the project builds an upgrade package must do the whole job alike.
const wchar_t* const kUpgradePackages[] = {
    L"CorvaneMongoDBUpgrade.msi",
    L"CorvaneMongoDBUpgradeWithMajorUpgrade.msi",
    L"CorvaneMongoDBUpgradeFromInclude.msi",
    L"CorvaneMongoDBUpgradeWix4.msi",
    L"CorvaneMongoDBUpgradeWix4FromInclude.msi",
    L"CorvaneUpgradeFromTables.msi",
    L"CorvaneMongoDBUpgradeSigned.msi",
};

class UpgradeByPackage : public Upgrade, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(UpgradeByPackage, ReplacesTheEarlierCorvaneAndCarriesItsVersionDirectoryAndConfigurationAcross) {
  const std::wstring previous = InstallPrevious(L"CorvanePrevious64.msi", KEY_WOW64_64KEY);
  const std::string previousConfig = e2e::ReadFileBytes(ConfigPath());
  ASSERT_FALSE(previousConfig.empty());
  RegisterHost(L"host_at_minimum.exe");

  const InstallOutcome upgrade = RunUpgrade(GetParam());
  EXPECT_EQ(upgrade.answer, static_cast<UINT>(ERROR_SUCCESS));

  const std::vector<std::wstring> gate = ActionLines(upgrade, L"VerifyCorvaneMinVersion");
  ASSERT_FALSE(gate.empty());
  EXPECT_EQ(gate.front(), expected::kGateBegin);
  EXPECT_TRUE(Holds(gate, expected::FileVersionLine(kHostAtMinimum.text)));
  EXPECT_EQ(gate.back(), expected::kGateEnd);

  const std::vector<std::wstring> checker = ActionLines(upgrade, L"RunDbvetterLaunch");
  EXPECT_TRUE(Holds(checker, L"RunDbvetterLaunch: UILevel=2 checkerSilent=Y"));
  EXPECT_TRUE(Holds(checker, L"RunDbvetterLaunch: checker exit=0"));
  EXPECT_EQ(e2e::ReadFileBytes(checkerFolder_.PathOf(L"Dbvetter.exe.cmdline")).empty(), false);

  const std::vector<std::wstring> stamp = ActionLines(upgrade, L"SetStampUpgradeData");
  ASSERT_FALSE(stamp.empty());
  const std::wstring appdir = WithSeparator(location_);
  EXPECT_TRUE(Holds(stamp, L"Product Code found: " + previous));
  EXPECT_TRUE(Holds(stamp, std::wstring(L"Found in 64-bit registry - version: '") + kPrevious.text + L"', location: '" + location_ + L"'"));
  EXPECT_TRUE(Holds(stamp, L"Set STAMPUPGRADE_DATA: corvdirectory=" + appdir + L";oldversion=" + kPrevious.text));
  EXPECT_EQ(stamp.back(), L"End SetStampUpgradeData");

  const std::vector<std::wstring> preserve = ActionLines(upgrade, L"PreserveHostExeConfig");
  ASSERT_FALSE(preserve.empty());
  EXPECT_TRUE(Holds(preserve, L"Renamed config to: " + ConfigPath() + L".old"));
  EXPECT_EQ(preserve.back(), L"End PreserveHostExeConfig");

  // The earlier product is gone, its configuration kept beside the new one.
  const std::vector<std::wstring> installed = e2e::ProductsOf(kCorvaneUpgradeCode);
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_NE(installed[0], previous);
  EXPECT_TRUE(e2e::ReadFileBytes(ConfigPath() + L".old") == previousConfig);
  EXPECT_TRUE(e2e::PathExists(ConfigPath()));
}

std::string PackageName(const ::testing::TestParamInfo<const wchar_t*>& info) {
  return e2e::ArtifactTestName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Built, UpgradeByPackage, ::testing::ValuesIn(kUpgradePackages), PackageName);

// Nothing undoes PreserveHostExeConfig's rename when the installation fails after it: the earlier
// Corvane stays installed as it was, its configuration only under ".old", which package authors
// are told to rename back before a repair or a retry. Doing so, a retried upgrade carries it over.
TEST_F(Upgrade, AFailureAfterPreservingLeavesTheEarlierCorvaneWholeWithItsConfigurationInOld) {
  const std::wstring previous = InstallPrevious(L"CorvanePrevious64.msi", KEY_WOW64_64KEY);
  const std::string previousConfig = e2e::ReadFileBytes(ConfigPath());
  ASSERT_FALSE(previousConfig.empty());
  ASSERT_EQ(FilesIn(location_), std::vector<std::wstring>{L"Corvane.Host.exe.config"});
  RegisterHost(L"host_at_minimum.exe");

  const InstallOutcome failed = RunUpgrade(L"CorvaneUpgradeFailingAfterPreserve.msi");
  EXPECT_EQ(failed.answer, static_cast<UINT>(ERROR_INSTALL_FAILURE));
  const std::vector<std::wstring> preserve = ActionLines(failed, L"PreserveHostExeConfig");
  EXPECT_TRUE(Holds(preserve, L"Renamed config to: " + ConfigPath() + L".old"));
  EXPECT_TRUE(ActionStarted(failed, L"FailAfterPreserve"));
  EXPECT_FALSE(ActionStarted(failed, L"RemoveExistingProducts"));
  // What a reader of a failed run is shown first: the engine's own word on the failed action.
  const std::vector<std::string> tail = e2e::EngineLogTail(failed.logPath, 5);
  ASSERT_FALSE(tail.empty());
  EXPECT_EQ(tail.front().find("not succeeded: Action ended "), 0u);
  EXPECT_NE(tail.front().find(": FailAfterPreserve. Return value "), std::string::npos);

  EXPECT_EQ(e2e::ProductsOf(kCorvaneUpgradeCode), std::vector<std::wstring>{previous});
  EXPECT_EQ(MsiQueryProductStateW(previous.c_str()), INSTALLSTATE_DEFAULT);
  EXPECT_EQ(e2e::UninstallValue(previous, KEY_WOW64_64KEY, L"DisplayVersion"), kPrevious.text);
  EXPECT_EQ(e2e::UninstallValue(previous, KEY_WOW64_64KEY, L"InstallLocation"), location_);
  EXPECT_EQ(FilesIn(location_), std::vector<std::wstring>{L"Corvane.Host.exe.config.old"});
  EXPECT_TRUE(e2e::ReadFileBytes(ConfigPath() + L".old") == previousConfig);
  EXPECT_TRUE(e2e::PathExists(hostFolder_.PathOf(L"Corvane.Host.exe")));

  ASSERT_TRUE(MoveFileW((ConfigPath() + L".old").c_str(), ConfigPath().c_str()));
  const InstallOutcome retried = RunUpgrade();
  EXPECT_EQ(retried.answer, static_cast<UINT>(ERROR_SUCCESS));
  const std::vector<std::wstring> installed = e2e::ProductsOf(kCorvaneUpgradeCode);
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_NE(installed[0], previous);
  EXPECT_TRUE(e2e::ReadFileBytes(ConfigPath() + L".old") == previousConfig);
}

TEST_F(Upgrade, StopsBeforeTouchingAnythingWhenTheInstalledHostIsTooOld) {
  const std::wstring previous = InstallPrevious(L"CorvanePrevious64.msi", KEY_WOW64_64KEY);
  RegisterHost(L"host_below_minimum.exe");

  e2e::BoxWatcher boxes;
  const InstallOutcome upgrade = RunUpgrade();
  EXPECT_EQ(upgrade.answer, static_cast<UINT>(ERROR_INSTALL_FAILURE));

  const std::vector<e2e::SeenBox> seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, expected::IncompatibleText(kHostBelowMinimum.text));
  const std::vector<std::wstring> gate = ActionLines(upgrade, L"VerifyCorvaneMinVersion");
  ASSERT_FALSE(gate.empty());
  EXPECT_EQ(gate.back(), expected::BelowMinimumLine());
  EXPECT_TRUE(ActionLines(upgrade, L"RunDbvetterLaunch").empty());

  EXPECT_EQ(e2e::ProductsOf(kCorvaneUpgradeCode), std::vector<std::wstring>{previous});
  EXPECT_TRUE(e2e::PathExists(ConfigPath()));
  EXPECT_FALSE(e2e::PathExists(ConfigPath() + L".old"));
}

TEST_F(Upgrade, FindsAnEarlierCorvaneRegisteredInThe32BitView) {
  const std::wstring previous = InstallPrevious(L"CorvanePrevious32.msi", KEY_WOW64_32KEY);
  EditConfiguration();
  RegisterHost(L"host_at_minimum.exe");

  const InstallOutcome upgrade = RunUpgrade();
  EXPECT_EQ(upgrade.answer, static_cast<UINT>(ERROR_SUCCESS));
  const std::vector<std::wstring> stamp = ActionLines(upgrade, L"SetStampUpgradeData");
  ASSERT_FALSE(stamp.empty());
  EXPECT_TRUE(Holds(stamp, std::wstring(L"Found in 32-bit registry - version: '") + kPrevious.text + L"', location: '" + location_ + L"'"));
  EXPECT_EQ(std::count_if(stamp.begin(), stamp.end(),
                          [](const std::wstring& line) { return line.rfind(L"Found in 64-bit", 0) == 0; }),
            0);
  EXPECT_TRUE(Holds(stamp, std::wstring(L"Final version: ") + kPrevious.text));

  // APPDIR, the 64-bit Program Files, holds no configuration; the 32-bit folder's is kept there.
  const std::vector<std::wstring> preserve = ActionLines(upgrade, L"PreserveHostExeConfig");
  EXPECT_TRUE(Holds(preserve, L"Config file not found in APPDIR; using the earlier product's registered folder: " +
                                  location_));
  EXPECT_TRUE(Holds(preserve, L"Renamed config to: " + ConfigPath() + L".old"));
  EXPECT_EQ(e2e::ProductsOf(kCorvaneUpgradeCode).size(), 1u);
  EXPECT_NE(e2e::ProductsOf(kCorvaneUpgradeCode), std::vector<std::wstring>{previous});
  EXPECT_TRUE(e2e::ReadFileBytes(ConfigPath() + L".old") == kCustomerConfig);
  EXPECT_FALSE(e2e::PathExists(ConfigPath()));
}

// The customer installed the earlier Corvane into a folder of their own; the upgrade's APPDIR is
// its default. The configuration is kept in the customer's folder, and STAMPUPGRADE_DATA still
// names APPDIR.
TEST_F(Upgrade, KeepsTheConfigurationOfAnEarlierCorvaneInAFolderOfTheCustomersOwn) {
  const std::wstring previous =
      InstallPrevious(L"CorvanePrevious64.msi", KEY_WOW64_64KEY, L"APPDIR=\"C:\\Corvane Custom\"");
  ASSERT_EQ(WithSeparator(location_), L"C:\\Corvane Custom\\");
  EditConfiguration();
  RegisterHost(L"host_at_minimum.exe");

  const InstallOutcome upgrade = RunUpgrade();
  EXPECT_EQ(upgrade.answer, static_cast<UINT>(ERROR_SUCCESS));

  const std::vector<std::wstring> preserve = ActionLines(upgrade, L"PreserveHostExeConfig");
  EXPECT_TRUE(Holds(preserve, std::wstring(L"Found in 64-bit registry - version: '") + kPrevious.text + L"', location: '" + location_ + L"'"));
  EXPECT_TRUE(Holds(preserve, L"Config file not found in APPDIR; using the earlier product's registered folder: " +
                                  location_));
  EXPECT_TRUE(Holds(preserve, L"Renamed config to: " + ConfigPath() + L".old"));
  const std::vector<std::wstring> stamp = ActionLines(upgrade, L"SetStampUpgradeData");
  EXPECT_TRUE(Holds(stamp, std::wstring(L"Set STAMPUPGRADE_DATA: corvdirectory=C:\\Program Files\\Corvane\\;oldversion=") + kPrevious.text));

  const std::vector<std::wstring> installed = e2e::ProductsOf(kCorvaneUpgradeCode);
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_NE(installed[0], previous);
  EXPECT_TRUE(e2e::ReadFileBytes(ConfigPath() + L".old") == kCustomerConfig);
  EXPECT_FALSE(e2e::PathExists(ConfigPath()));
  RemoveDirectoryW(location_.c_str());
}

// A configuration held open by another program cannot be renamed: the upgrade stops at
// PreserveHostExeConfig, before RemoveExistingProducts, and the earlier Corvane stays installed
// with its configuration as it was. Once the file is closed, the upgrade goes through.
TEST_F(Upgrade, StopsWhenTheConfigurationCannotBeKeptAndLeavesTheEarlierCorvaneWhole) {
  const std::wstring previous = InstallPrevious(L"CorvanePrevious64.msi", KEY_WOW64_64KEY);
  EditConfiguration();
  RegisterHost(L"host_at_minimum.exe");
  {
    e2e::ScopedHeldOpen held(ConfigPath());
    ASSERT_TRUE(held.Held());

    const InstallOutcome stopped = RunUpgrade();
    EXPECT_EQ(stopped.answer, static_cast<UINT>(ERROR_INSTALL_FAILURE));
    const std::vector<std::wstring> preserve = ActionLines(stopped, L"PreserveHostExeConfig");
    EXPECT_TRUE(Holds(preserve, L"Failed to rename config file (error 32)"));
    EXPECT_TRUE(Holds(preserve, NotKept(ConfigPath())));
    EXPECT_FALSE(ActionStarted(stopped, L"RemoveExistingProducts"));
  }
  EXPECT_EQ(e2e::ProductsOf(kCorvaneUpgradeCode), std::vector<std::wstring>{previous});
  EXPECT_EQ(MsiQueryProductStateW(previous.c_str()), INSTALLSTATE_DEFAULT);
  EXPECT_EQ(FilesIn(location_), std::vector<std::wstring>{L"Corvane.Host.exe.config"});
  EXPECT_TRUE(e2e::ReadFileBytes(ConfigPath()) == kCustomerConfig);

  const InstallOutcome retried = RunUpgrade();
  EXPECT_EQ(retried.answer, static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_TRUE(e2e::ReadFileBytes(ConfigPath() + L".old") == kCustomerConfig);
}

// A failure after RemoveExistingProducts leaves neither product, the configuration only in ".old"
// (Windows does the same: that removal runs outside the installation's transaction). The natural
// recovery, the earlier Corvane installed again (with its default configuration) and the upgrade
// retried, keeps the customer's ".old" under ".old.1".
TEST_F(Upgrade, ARetryAfterAFailurePastRemoveExistingProductsKeepsTheCustomersSettings) {
  InstallPrevious(L"CorvanePrevious64.msi", KEY_WOW64_64KEY);
  const std::string defaultConfig = e2e::ReadFileBytes(ConfigPath());
  ASSERT_FALSE(defaultConfig.empty());
  ASSERT_NE(defaultConfig, kCustomerConfig);
  EditConfiguration();
  RegisterHost(L"host_at_minimum.exe");

  const InstallOutcome failed = RunUpgrade(L"CorvaneUpgradeFailingAfterRemove.msi");
  EXPECT_EQ(failed.answer, static_cast<UINT>(ERROR_INSTALL_FAILURE));
  EXPECT_TRUE(ActionStarted(failed, L"RemoveExistingProducts"));
  EXPECT_TRUE(ActionStarted(failed, L"FailAfterRemove"));
  EXPECT_TRUE(e2e::ProductsOf(kCorvaneUpgradeCode).empty());
  EXPECT_EQ(FilesIn(location_), std::vector<std::wstring>{L"Corvane.Host.exe.config.old"});
  EXPECT_TRUE(e2e::ReadFileBytes(ConfigPath() + L".old") == kCustomerConfig);

  const std::wstring reinstalled = InstallPrevious(L"CorvanePrevious64.msi", KEY_WOW64_64KEY);
  ASSERT_TRUE(e2e::ReadFileBytes(ConfigPath()) == defaultConfig);
  const InstallOutcome retried = RunUpgrade();
  EXPECT_EQ(retried.answer, static_cast<UINT>(ERROR_SUCCESS));
  const std::vector<std::wstring> preserve = ActionLines(retried, L"PreserveHostExeConfig");
  EXPECT_TRUE(Holds(preserve, L"Moved earlier copy aside: " + ConfigPath() + L".old -> " + ConfigPath() +
                                  L".old.1"));
  EXPECT_TRUE(Holds(preserve, L"Renamed config to: " + ConfigPath() + L".old"));
  const std::vector<std::wstring> installed = e2e::ProductsOf(kCorvaneUpgradeCode);
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_NE(installed[0], reinstalled);
  EXPECT_TRUE(e2e::ReadFileBytes(ConfigPath() + L".old.1") == kCustomerConfig);
  EXPECT_TRUE(e2e::ReadFileBytes(ConfigPath() + L".old") == defaultConfig);
}

}  // namespace
