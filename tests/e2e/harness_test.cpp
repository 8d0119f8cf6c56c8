// The harness itself, on the real engine and the real desktop: what every scenario relies on.
#include <gtest/gtest.h>

#include "expected/product_facts.h"
#include "harness/box_watcher.h"
#include "harness/engine_log.h"
#include "harness/engine_session.h"
#include "harness/installation.h"
#include "harness/machine_guard.h"
#include "harness/real_state.h"

namespace {

TEST(Harness, OpensThePackageInASessionOfItsOwn) {
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(session.Property(L"ProductName"), L"Corvane MongoDB Upgrade");
  session.SetProperty(L"APPDIR", L"C:\\Corvane Test\\");
  EXPECT_EQ(session.Property(L"APPDIR"), L"C:\\Corvane Test\\");
  EXPECT_EQ(session.CallExport("NoSuchAction").answer, static_cast<UINT>(ERROR_PROC_NOT_FOUND));
}

TEST(Harness, ClosesABoxAndKeepsItsText) {
  e2e::BoxWatcher watcher;
  const int answer = MessageBoxW(nullptr, L"first line\n\nsecond line", expected::kCaption,
                                 MB_OK | MB_ICONWARNING | MB_TOPMOST);
  EXPECT_EQ(answer, IDOK);
  const std::vector<e2e::SeenBox> seen = watcher.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, L"first line\n\nsecond line");
  EXPECT_EQ(seen[0].owner, nullptr);
}

TEST(Harness, NamesEachEngineLogAfterTheRunningTestAndNeverReusesOne) {
  const std::wstring first = e2e::NextEngineLogPath();
  const std::wstring name = L"\\Harness.NamesEachEngineLogAfterTheRunningTestAndNeverReusesOne.";
  ASSERT_NE(first.find(name + L"1.log"), std::wstring::npos);
  const HANDLE file = CreateFileW(first.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_NE(e2e::NextEngineLogPath().find(name + L"2.log"), std::wstring::npos);
  DeleteFileW(first.c_str());
}

TEST(Harness, ShowsTheActionsThatDidNotSucceedAndTheLastLinesBeforeThePropertyDump) {
  e2e::ScopedFolder folder(L"Corvane Engine Log");
  ASSERT_TRUE(folder.Write(L"engine.log",
                           "=== Logging started: 12/23/2026  2:20:04 ===\r\n"
                           "Action start 2:20:04: CostFinalize.\n"
                           "Action ended 2:20:04: CostFinalize. Return value 1.\n"
                           "Action start 2:20:04: InstallFiles.\n"
                           "Action ended 2:20:04: InstallFiles. Return value 3.\n"
                           "Action ended 2:20:04: INSTALL. Return value 0.\n"
                           "Property(S): UILevel = 2\n"
                           "Property(S): ACTION = INSTALL\n"));
  EXPECT_EQ(e2e::EngineLogTail(folder.PathOf(L"engine.log"), 2),
            (std::vector<std::string>{"not succeeded: Action ended 2:20:04: InstallFiles. Return value 3.",
                                      "not succeeded: Action ended 2:20:04: INSTALL. Return value 0.",
                                      "Action ended 2:20:04: InstallFiles. Return value 3.",
                                      "Action ended 2:20:04: INSTALL. Return value 0."}));
  EXPECT_EQ(e2e::EngineLogTail(folder.PathOf(L"engine.log"), 100).size(), 2u + 6u);
  EXPECT_TRUE(e2e::EngineLogTail(folder.PathOf(L"no such.log"), 10).empty());
}

// Wine's drive Z: is the Linux root, which no Windows machine has: a witness beside ntdll's export.
TEST(Harness, KnowsItRunsUnderWine) {
  EXPECT_EQ(e2e::UnderWine(), e2e::PathExists(L"Z:\\proc\\self\\status"));
}

struct MachineCase {
  const char* name;
  bool underWine;
  const char* optIn;
  bool runs;
};

void PrintTo(const MachineCase& c, std::ostream* out) { *out << c.name; }

class MachineGuard : public ::testing::TestWithParam<MachineCase> {};

TEST_P(MachineGuard, RunsOnlyUnderWineOrWhenAskedInSoManyWords) {
  const MachineCase& c = GetParam();
  const std::string refusal = e2e::RefusalToRun(c.underWine, c.optIn);
  EXPECT_EQ(refusal.empty(), c.runs) << refusal;
}

INSTANTIATE_TEST_SUITE_P(
    Machines, MachineGuard,
    ::testing::Values(MachineCase{"Wine", true, nullptr, true},
                      MachineCase{"WineWithTheVariableSaidNo", true, "no", true},
                      MachineCase{"Windows", false, nullptr, false},
                      MachineCase{"WindowsWithTheVariableEmpty", false, "", false},
                      MachineCase{"WindowsWithOne", false, "1", false},
                      MachineCase{"WindowsWithYesInCapitals", false, "YES", false},
                      MachineCase{"WindowsWithYes", false, "yes", true}),
    [](const ::testing::TestParamInfo<MachineCase>& info) { return std::string(info.param.name); });

TEST(MachineGuard, SaysWhatTheTierWouldChangeAndHowToAllowIt) {
  const std::string refusal = e2e::RefusalToRun(false, nullptr);
  const std::wstring code(e2e::kCorvaneUpgradeCode);
  for (const std::string& part :
       {std::string("not a Wine prefix"), std::string("\"Corvane\""), std::string(code.begin(), code.end()),
        std::string("an installed Corvane is uninstalled"), std::string("C:\\Program Files\\Corvane"),
        std::string("CurrentVersion\\Uninstall"), std::string("System32\\msiexec.exe"),
        std::string("CORVANE_E2E_CHANGES_THIS_MACHINE=yes")}) {
    EXPECT_NE(refusal.find(part), std::string::npos) << part;
  }
}

TEST(MachineGuard, NamesTheProgramThatRefuses) {
  for (const char* who : {"the package check", "the benchmarks"}) {
    const std::string refusal = e2e::RefusalToRun(false, nullptr, who);
    EXPECT_NE(refusal.find(std::string("and ") + who + " change the machine"), std::string::npos) << refusal;
    EXPECT_EQ(e2e::RefusalToRun(true, nullptr, who), "");
  }
}

}  // namespace
