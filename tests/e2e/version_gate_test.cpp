// VerifyCorvaneMinVersion inside a real installer session, against a real service manager, real
// version resources and a real box.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness/box_calls.h"
#include "harness/box_watcher.h"
#include "harness/engine_session.h"
#include "harness/real_state.h"

namespace {

const wchar_t kNotInstalled[] =
    L"The Corvane MongoDB Upgrade tool cannot continue; the Corvane service is not installed.";
const wchar_t kNotVerified[] =
    L"The Corvane MongoDB Upgrade tool cannot continue; the installed Corvane could not be "
    L"verified.";

std::wstring Gate(const std::wstring& text) { return L"VerifyCorvaneMinVersion: " + text; }

// The one box shown: the owner it reports, and the owner and style the DLL gave it.
void ExpectOneNotInstalledBox(e2e::BoxWatcher& watcher, const e2e::BoxCalls& calls, HWND owner,
                              UINT style) {
  const std::vector<e2e::SeenBox> boxes = watcher.Seen();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kNotInstalled);
  EXPECT_EQ(boxes[0].owner, owner);
  const std::vector<e2e::BoxCall> shown = calls.Calls();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, owner);
  EXPECT_EQ(shown[0].style, style);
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
                               L"Begin VerifyCorvaneMinVersion",
                               Gate(L"Corvane service is not installed."),
                               Gate(L"host resolution failed; aborting install."),
                           }));
  // The session has no CLIENTPROCESSID, so the box has no owner and stays on top.
  ExpectOneNotInstalledBox(watcher, calls, nullptr, 0x40030);
}

LRESULT CALLBACK InstallerWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// CLIENTPROCESSID names this process, whose one visible top-level window stands for the
// installer's: the real box is owned by it, as the box itself reports.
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
  ExpectOneNotInstalledBox(watcher, calls, installer, 0x30);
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
  std::vector<std::wstring> expected = {
      L"Begin VerifyCorvaneMinVersion",
      Gate(L"service image path: " + commandLine),
      Gate(L"using host exe from service: " + hostPath),
      Gate(L"checking " + hostPath),
  };
  expected.insert(expected.end(), c.tail.begin(), c.tail.end());
  EXPECT_EQ(outcome.lines, expected);
  const std::vector<e2e::SeenBox> boxes = watcher.Seen();
  if (c.boxText.empty()) {
    EXPECT_TRUE(boxes.empty());
  } else {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.boxText);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, VersionGateHost,
    ::testing::Values(
        HostCase{"AtTheMinimum", L"host_6_9_5_0.exe", ERROR_SUCCESS,
                 {Gate(L"file version 6.9.5.0 (minimum required 6.9.5.0)"),
                  L"End VerifyCorvaneMinVersion (OK)"},
                 L""},
        HostCase{"BelowTheMinimum", L"host_6_9_4_2.exe", ERROR_OLD_WIN_VERSION,
                 {Gate(L"file version 6.9.4.2 (minimum required 6.9.5.0)"),
                  Gate(L"version below minimum; aborting install.")},
                 L"Incompatible Corvane version detected (6.9.4.2).\n\nThis MongoDB upgrade "
                 L"requires Corvane 6.9.5 or later.\n\nPlease contact support to obtain the "
                 L"correct update installer for your version."},
        HostCase{"WithoutAVersionResource", L"host_unversioned.exe", ERROR_FILE_NOT_FOUND,
                 {Gate(L"GetFileVersionInfoSizeW failed; aborting install.")},
                 kNotVerified}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
