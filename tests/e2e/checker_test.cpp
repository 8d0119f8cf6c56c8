// RunDbvetterLaunch in a real installer session: the stand-in checker is found through
// AI_DBVETTER.EXE in a folder whose name holds a blank, started by the real CreateProcessW, and its
// exit code turned into the action's answer.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/engine_session.h"
#include "harness/real_state.h"

namespace {

using Lines = std::vector<std::wstring>;

class CheckerLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.CopyIn(e2e::ArtifactPath(L"dbvetter_standin.exe"), L"Dbvetter.exe"));
    ASSERT_EQ(session_.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
    session_.SetProperty(L"AI_DBVETTER.EXE", Checker());
  }

  std::wstring Checker() const { return folder_.PathOf(L"Dbvetter.exe"); }

  // What the stand-in was given, as it wrote it beside itself.
  std::wstring RecordedCommandLine() const {
    bool found = false;
    const std::string bytes = folder_.Read(L"Dbvetter.exe.cmdline", &found);
    EXPECT_TRUE(found) << "the checker did not run";
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  }

  e2e::ScopedFolder folder_{L"Dbvetter Kit e2e"};
  e2e::EngineSession session_;
};

TEST_F(CheckerLaunch, ExitZeroLetsTheInstallationGoOn) {
  // Not silent, so the command line is the quoted path, a blank and the one option.
  session_.SetProperty(L"UILevel", L"5");
  const e2e::ActionOutcome outcome = session_.CallExport("RunDbvetterLaunch");
  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(outcome.lines, (Lines{L"Begin RunDbvetterLaunch",
                                  L"RunDbvetterLaunch: UILevel=5 checkerSilent=N",
                                  L"RunDbvetterLaunch: checker exit=0", L"End RunDbvetterLaunch"}));
  EXPECT_EQ(RecordedCommandLine(), L"\"" + Checker() + L"\" -CAcertificate_has_client_auth");
}

TEST_F(CheckerLaunch, ExitThirtyFailsWithTheCertificateReason) {
  ASSERT_TRUE(folder_.Write(L"Dbvetter.exe.behaviour", "exit 30"));
  // The session's own level this time: with no user interface the engine sets UILevel to 2.
  const e2e::ActionOutcome outcome = session_.CallExport("RunDbvetterLaunch");
  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_INSTALL_FAILURE));
  EXPECT_EQ(outcome.lines,
            (Lines{L"Begin RunDbvetterLaunch", L"RunDbvetterLaunch: UILevel=2 checkerSilent=Y",
                   L"RunDbvetterLaunch: checker exit=30",
                   L"RunDbvetterLaunch: FAILURE exit=30 - MongoDB certificate missing Client "
                   L"Authentication (EKU) extension.",
                   L"End RunDbvetterLaunch (failed)"}));
  EXPECT_EQ(RecordedCommandLine(),
            L"\"" + Checker() + L"\" -silent -CAcertificate_has_client_auth");
}

// A relative located path, with a decoy checker in this program's own folder: as the application
// name the path is completed from the current folder alone, while a command line without one would
// be searched for, this program's folder first, and the decoy would run.
TEST_F(CheckerLaunch, RunsExactlyTheLocatedFile) {
  const std::wstring decoy = e2e::ArtifactPath(L"Dbvetter.exe");
  ASSERT_TRUE(CopyFileW(e2e::ArtifactPath(L"dbvetter_standin.exe").c_str(), decoy.c_str(), FALSE));
  WCHAR previousFolder[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH + 1, previousFolder);
  ASSERT_TRUE(SetCurrentDirectoryW(folder_.Path().c_str()));
  session_.SetProperty(L"AI_DBVETTER.EXE", L"Dbvetter.exe");
  session_.SetProperty(L"UILevel", L"5");

  const e2e::ActionOutcome outcome = session_.CallExport("RunDbvetterLaunch");

  SetCurrentDirectoryW(previousFolder);
  const bool decoyRan = GetFileAttributesW((decoy + L".cmdline").c_str()) != INVALID_FILE_ATTRIBUTES;
  DeleteFileW((decoy + L".cmdline").c_str());
  DeleteFileW(decoy.c_str());
  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_FALSE(decoyRan);
  EXPECT_EQ(RecordedCommandLine(), L"\"Dbvetter.exe\" -CAcertificate_has_client_auth");
}

}  // namespace
