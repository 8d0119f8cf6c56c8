// The harness itself, on the real engine and the real desktop: what every scenario relies on.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "expected/product_facts.h"
#include "harness/box_watcher.h"
#include "harness/engine_log.h"
#include "harness/engine_session.h"
#include "harness/installation.h"
#include "harness/machine_guard.h"
#include "harness/program_deadline.h"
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

// A stale caption: the box is closed at once, not waited on until a deadline, and the test fails
// with what the box said and where the tests state the caption they wait for.
TEST(Harness, ClosesABoxOfACaptionNoTestWaitsForAndFailsTheTestWithIt) {
  e2e::BoxWatcher watcher;
  const e2e::Waiting waiting(L"a box of another caption");
  EXPECT_EQ(MessageBoxW(nullptr, L"an old text", L"Corvane Upgrade of Old", MB_OK | MB_ICONWARNING), IDOK);
  EXPECT_TRUE(watcher.Seen().empty());
  EXPECT_NONFATAL_FAILURE(e2e::ExpectNoUnexpectedBox(),
                          "a box of a caption nothing waits for came, during a box of another caption: \"Corvane "
                          "Upgrade of Old\" saying \"an old text\" (closed with OK); the product's boxes are expected "
                          "with the caption \"" +
                              e2e::OneLine(expected::kCaption) + "\", as tests/expected/product_facts.h states");
}

// A box of the expected caption where the test waits for none (a host the gate refuses, where the
// test expects it to pass): closed too, and failed with its text.
TEST(Harness, ClosesABoxNoWatcherWaitsForAndFailsTheTestWithIt) {
  const e2e::Waiting waiting(L"no box at all");
  EXPECT_EQ(MessageBoxW(nullptr, L"first line\n\nsecond line", expected::kCaption, MB_OK), IDOK);
  EXPECT_NONFATAL_FAILURE(e2e::ExpectNoUnexpectedBox(), "a box came where none was expected, during no box at "
                                                        "all: \"" + e2e::OneLine(expected::kCaption) +
                                                            "\" saying \"first line\\n\\nsecond line\"");
}

// Run only by the next test, as a program of its own with a deadline of 2 s.
TEST(Harness, DISABLED_WaitsForEver) {
  const e2e::Waiting waiting(L"an answer that never comes");
  Sleep(INFINITE);
}

// Past its deadline a program names its test and its wait, and ends without GoogleTest's summary.
TEST(Harness, EndsAProgramPastItsDeadlineNamingTheTestAndTheWait) {
  e2e::ScopedFolder folder(L"Corvane Deadline");
  const std::wstring outputPath = folder.PathOf(L"output.txt");
  SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
  const HANDLE output = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0,
                                    nullptr);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  WCHAR program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(program) +
                             L"\" --gtest_also_run_disabled_tests --gtest_filter=Harness.DISABLED_WaitsForEver";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process = {};
  SetEnvironmentVariableA(e2e::kDeadlineVariable, "2");
  // Without a console of its own: a console's host would inherit the file too and keep it open.
  const BOOL started = CreateProcessW(program, &commandLine[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                      nullptr, &startup, &process);
  SetEnvironmentVariableA(e2e::kDeadlineVariable, nullptr);
  CloseHandle(output);
  ASSERT_TRUE(started) << "error " << GetLastError();
  const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the program did not keep its deadline";
  EXPECT_EQ(exitCode, static_cast<DWORD>(ERROR_TIMEOUT));
  bool found = false;
  const std::string text = folder.Read(L"output.txt", &found);
  EXPECT_TRUE(found);
  EXPECT_NE(text.find("-- DEADLINE: this program ran past its deadline of 2 s (CORVANE_E2E_DEADLINE) in the test "
                      "Harness.DISABLED_WaitsForEver, waiting for an answer that never comes."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("No box stands open."), std::string::npos) << text;
  EXPECT_EQ(text.find("[  PASSED  ]"), std::string::npos) << text;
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
