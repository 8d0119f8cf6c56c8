// VerifyCorvaneMinVersion inside a real installer session, against a real service manager, real
// version resources and a real box.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "expected/product_facts.h"
#include "fixture_versions.h"
#include "harness/box_calls.h"
#include "harness/box_watcher.h"
#include "harness/engine_session.h"
#include "harness/installation.h"
#include "harness/real_state.h"

namespace {

using expected::FileVersionLine;
using expected::GateLine;
using expected::IncompatibleText;
using expected::kNotInstalledText;
using expected::kNotVerifiedText;
using fixture_versions::kHostAtMinimum;
using fixture_versions::kHostBelowMinimum;

// The one box shown and the owner it reports, and what the DLL asked of user32 for it.
void ExpectOneNotInstalledBox(e2e::BoxWatcher& watcher, const e2e::BoxCalls& calls, HWND owner,
                              const std::vector<e2e::BoxCall>& asked) {
  const std::vector<e2e::SeenBox> boxes = watcher.Seen();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kNotInstalledText);
  EXPECT_EQ(boxes[0].owner, owner);
  EXPECT_EQ(calls.Calls(), asked);
}

TEST(VersionGate, WithoutACorvaneServiceAnswers1060WithExactlyThreeLines) {
  e2e::DeleteServiceIfPresent(L"Corvane");
  const e2e::BoxCalls calls(e2e::ArtifactPath(L"CorvaneNativeCA.dll").c_str());
  ASSERT_TRUE(calls.Hooked());
  e2e::BoxWatcher watcher;
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));

  const e2e::ActionOutcome outcome = session.CallExport("VerifyCorvaneMinVersion");

  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_EQ(outcome.lines, (std::vector<std::wstring>{
                               expected::kGateBegin,
                               GateLine(L"Corvane service is not installed."),
                               expected::ResolutionFailedLine(),
                           }));
  // The session has no CLIENTPROCESSID, so the box has no owner and stays on top, and no window
  // is brought forward.
  ExpectOneNotInstalledBox(watcher, calls, nullptr, {{"MessageBoxW", nullptr, 0x40030}});
}

LRESULT CALLBACK InstallerWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// CLIENTPROCESSID names this process, whose one visible top-level window stands for the
// installer's: the real platform is asked to bring that window forward, and the real box is owned
// by it, as the box itself reports.
TEST(VersionGate, TheBoxIsOwnedByTheInstallersWindow) {
  e2e::DeleteServiceIfPresent(L"Corvane");
  const e2e::BoxCalls calls(e2e::ArtifactPath(L"CorvaneNativeCA.dll").c_str());
  ASSERT_TRUE(calls.Hooked());
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = InstallerWindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"CorvaneInstallerStandIn";
  RegisterClassW(&windowClass);
  const HWND installer = CreateWindowExW(0, windowClass.lpszClassName, L"Installer stand-in",
                                         WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                         nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(installer, nullptr);
  e2e::BoxWatcher watcher;
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  session.SetProperty(L"CLIENTPROCESSID", std::to_wstring(GetCurrentProcessId()));

  const e2e::ActionOutcome outcome = session.CallExport("VerifyCorvaneMinVersion");

  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SERVICE_DOES_NOT_EXIST));
  ExpectOneNotInstalledBox(watcher, calls, installer,
                           {{"SetForegroundWindow", installer, 0},
                            {"BringWindowToTop", installer, 0},
                            {"MessageBoxW", installer, 0x30}});
  DestroyWindow(installer);
}

struct HostCase {
  const char* name;
  const wchar_t* fixture;
  UINT answer;
  std::vector<std::wstring> tail;  // the lines after "checking ..."
  std::wstring boxText;            // empty: no box
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

class VersionGateHost : public ::testing::TestWithParam<HostCase> {};

// A folder with a blank in its name and a quoted command line with an argument, as installed.
TEST_P(VersionGateHost, ReadsTheRealVersionResource) {
  const HostCase& c = GetParam();
  e2e::ScopedFolder folder(L"Corvane Gate Host");
  ASSERT_TRUE(folder.CopyIn(e2e::ArtifactPath(c.fixture), L"Corvane.Host.exe"));
  const std::wstring hostPath = folder.PathOf(L"Corvane.Host.exe");
  const std::wstring commandLine = L"\"" + hostPath + L"\" -service";
  e2e::ScopedService service(L"Corvane", commandLine);
  ASSERT_TRUE(service.Created());
  e2e::BoxWatcher watcher;
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));

  const e2e::ActionOutcome outcome = session.CallExport("VerifyCorvaneMinVersion");

  EXPECT_EQ(outcome.answer, c.answer);
  std::vector<std::wstring> expectedLines = {
      L"Begin VerifyCorvaneMinVersion",
      GateLine(L"service image path: " + commandLine),
      GateLine(L"using host exe from service: " + hostPath),
      GateLine(L"checking " + hostPath),
  };
  expectedLines.insert(expectedLines.end(), c.tail.begin(), c.tail.end());
  EXPECT_EQ(outcome.lines, expectedLines);
  // The process that hosts the engine lived through the read: its session still answers.
  EXPECT_FALSE(session.Property(L"ProductCode").empty());

  // The package's own action, run by the engine as in an installation: the same lines, any
  // failure turned into 1603, and the engine still there afterwards.
  const e2e::ActionOutcome byEngine = session.DoAction(L"VerifyCorvaneMinVersion");
  EXPECT_EQ(byEngine.answer, static_cast<UINT>(c.answer == ERROR_SUCCESS ? ERROR_SUCCESS
                                                                          : ERROR_INSTALL_FAILURE));
  EXPECT_EQ(byEngine.lines, expectedLines);
  EXPECT_FALSE(session.Property(L"ProductCode").empty());

  const std::vector<e2e::SeenBox> boxes = watcher.Seen();
  if (c.boxText.empty()) {
    EXPECT_TRUE(boxes.empty());
  } else {
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, c.boxText);
    EXPECT_EQ(boxes[1].text, c.boxText);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, VersionGateHost,
    ::testing::Values(
        HostCase{"AtTheMinimum", L"host_at_minimum.exe", ERROR_SUCCESS,
                 {FileVersionLine(kHostAtMinimum.text), expected::kGateEnd},
                 L""},
        HostCase{"BelowTheMinimum", L"host_below_minimum.exe", ERROR_OLD_WIN_VERSION,
                 {FileVersionLine(kHostBelowMinimum.text), expected::BelowMinimumLine()},
                 IncompatibleText(kHostBelowMinimum.text)},
        HostCase{"WithoutAVersionResource", L"host_unversioned.exe", ERROR_FILE_NOT_FOUND,
                 {GateLine(L"GetFileVersionInfoSizeW failed; aborting install.")},
                 kNotVerifiedText},
        // The host at the minimum with its resource entry damaged: the system's reader answers a root
        // block that the block read for it does not hold (see the control below).
        HostCase{"EntryDeclaringNoBytes", L"host_damaged_declares_0.exe",
                 ERROR_RESOURCE_DATA_NOT_FOUND, {GateLine(L"VerQueryValue failed; aborting install.")},
                 kNotVerifiedText},
        HostCase{"EntryDeclaringEightBytes", L"host_damaged_declares_8.exe",
                 ERROR_RESOURCE_DATA_NOT_FOUND, {GateLine(L"VerQueryValue failed; aborting install.")},
                 kNotVerifiedText},
        HostCase{"EntryDeclaringFortyBytes", L"host_damaged_declares_40.exe",
                 ERROR_RESOURCE_DATA_NOT_FOUND, {GateLine(L"VerQueryValue failed; aborting install.")},
                 kNotVerifiedText},
        HostCase{"EntryDeclaringTwoGibibytes", L"host_damaged_declares_2_gib.exe",
                 ERROR_FILE_NOT_FOUND, {GateLine(L"GetFileVersionInfoSizeW failed; aborting install.")},
                 kNotVerifiedText}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

struct NoBoxCase {
  const char* name;
  const wchar_t* value;
  bool boxShown;
};

void PrintTo(const NoBoxCase& c, std::ostream* out) { *out << c.name; }

class VersionGateUnattended : public ::testing::TestWithParam<NoBoxCase> {
 protected:
  void SetUp() override { e2e::RemoveProductsOf(e2e::kCorvaneUpgradeCode); }
  void TearDown() override { e2e::RemoveProductsOf(e2e::kCorvaneUpgradeCode); }
};

// A whole installation without UI, as msiexec /qn CORVANE_NO_BOX=1 runs it, against a host that is
// too old: the property from the command line reaches the gate, which logs the box's text on one
// line, shows no box and stops the installation. Any other value shows the box (closed here by the
// watcher, as a user would; unattended, nobody would and the installation would wait for ever).
TEST_P(VersionGateUnattended, CorvaneNoBoxOneLogsTheTextInPlaceOfTheBox) {
  const NoBoxCase& c = GetParam();
  e2e::ScopedFolder folder(L"Corvane Gate Host");
  ASSERT_TRUE(folder.CopyIn(e2e::ArtifactPath(L"host_below_minimum.exe"), L"Corvane.Host.exe"));
  const std::wstring hostPath = folder.PathOf(L"Corvane.Host.exe");
  const std::wstring commandLine = L"\"" + hostPath + L"\" -service";
  e2e::ScopedService service(L"Corvane", commandLine);
  ASSERT_TRUE(service.Created());
  e2e::BoxWatcher watcher;

  const e2e::InstallOutcome outcome = e2e::InstallPackage(
      e2e::ArtifactPath(L"CorvaneMongoDBUpgrade.msi"), std::wstring(L"CORVANE_NO_BOX=") + c.value);

  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_INSTALL_FAILURE));
  const std::wstring incompatible = IncompatibleText(kHostBelowMinimum.text);
  std::vector<std::wstring> expectedLines = {
      expected::kGateBegin,
      GateLine(L"service image path: " + commandLine),
      GateLine(L"using host exe from service: " + hostPath),
      GateLine(L"checking " + hostPath),
      FileVersionLine(kHostBelowMinimum.text),
  };
  if (!c.boxShown) {
    expectedLines.push_back(expected::NoBoxLine(incompatible));
  }
  expectedLines.push_back(expected::BelowMinimumLine());
  EXPECT_EQ(e2e::ActionLines(outcome, L"VerifyCorvaneMinVersion"), expectedLines);
  EXPECT_FALSE(e2e::ActionStarted(outcome, L"RunDbvetterLaunch"));
  EXPECT_TRUE(e2e::ProductsOf(e2e::kCorvaneUpgradeCode).empty());

  const std::vector<e2e::SeenBox> boxes = watcher.Seen();
  if (c.boxShown) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, incompatible);
  } else {
    EXPECT_TRUE(boxes.empty()) << "a box was shown: " << ::testing::PrintToString(boxes[0].text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, VersionGateUnattended,
    ::testing::Values(NoBoxCase{"One", L"1", false}, NoBoxCase{"Zero", L"0", true}),
    [](const ::testing::TestParamInfo<NoBoxCase>& info) { return std::string(info.param.name); });

// The system's version calls alone, in a process of their own, on the damaged hosts.
struct ControlRun {
  DWORD exitCode = STILL_ACTIVE;
  std::vector<std::string> report;
};

ControlRun RunControl(const std::wstring& host) {
  ControlRun run;
  e2e::ScopedFolder folder(L"Corvane Version Control");
  const std::wstring reportPath = folder.PathOf(L"report.txt");
  const std::wstring program = e2e::ArtifactPath(L"version_reader_control.exe");
  std::wstring commandLine = L"\"" + program + L"\" \"" + e2e::ArtifactPath(host) + L"\" \"" +
                             reportPath + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "the control did not start: CreateProcessW failed with " << GetLastError();
    return run;
  }
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
  }
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const std::string text = folder.Read(L"report.txt");
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    run.report.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return run;
}

struct ControlCase {
  const char* name;
  const wchar_t* host;
  DWORD blockBytes;  // what the size query answers: twice the declared size, and 4
};

void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

class WineVersionReader : public ::testing::TestWithParam<ControlCase> {};

// Why the gate checks the root block's place: the reader succeeds and answers a root block that
// does not lie whole inside the block it filled.
TEST_P(WineVersionReader, AnswersARootBlockOutsideTheBlockOfADamagedEntry) {
  const ControlCase& c = GetParam();
  const ControlRun run = RunControl(c.host);
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(run.report.size(), 4u);
  EXPECT_EQ(run.report[0], "size " + std::to_string(c.blockBytes));
  EXPECT_EQ(run.report[2], "read 1");
  long long offset = -1;
  unsigned length = 0;
  ASSERT_EQ(std::sscanf(run.report[3].c_str(), "root %lld %u", &offset, &length), 2);
  EXPECT_GT(offset + static_cast<long long>(sizeof(VS_FIXEDFILEINFO)),
            static_cast<long long>(c.blockBytes));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, WineVersionReader,
    ::testing::Values(ControlCase{"DeclaringNoBytes", L"host_damaged_declares_0.exe", 4},
                      ControlCase{"DeclaringEightBytes", L"host_damaged_declares_8.exe", 20},
                      ControlCase{"DeclaringFortyBytes", L"host_damaged_declares_40.exe", 84}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

// Faults of this Wine build, not of the library: GetFileVersionInfoW copies as much as the entry
// declares from wherever it points, and the process dies in that copy. A gate can keep a declared
// size past any resource from being read (the host table above), but it cannot know where the data
// lies before the read, so its case for that host is not run here (see tests/e2e/README.md). When
// the second check fails, Wine no longer crashes there and the gate's case can be added.
TEST(WineVersionReaderFault, CrashesInTheReadOfDataPastTheFile) {
  // The sound host first: the control itself reads a version.
  const ControlRun sound = RunControl(L"host_at_minimum.exe");
  EXPECT_EQ(sound.exitCode, 0u);
  ASSERT_EQ(sound.report.size(), 4u);

  const ControlRun huge = RunControl(L"host_damaged_declares_2_gib.exe");
  EXPECT_EQ(huge.exitCode, static_cast<DWORD>(STATUS_ACCESS_VIOLATION));
  EXPECT_EQ(huge.report, (std::vector<std::string>{"size 4294967268", "block"}));

  const ControlRun outside = RunControl(L"host_damaged_data_outside.exe");
  EXPECT_EQ(outside.exitCode, static_cast<DWORD>(STATUS_ACCESS_VIOLATION));
  EXPECT_EQ(outside.report, (std::vector<std::string>{sound.report[0], "block"}));
}

}  // namespace
