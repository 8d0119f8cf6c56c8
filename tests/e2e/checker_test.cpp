// RunDbvetterLaunch in a real installer session: the stand-in checker is found through
// AI_DBVETTER.EXE in a folder whose name holds a blank, started by the real CreateProcessW, and its
// exit code turned into the action's answer; and stand-ins planted in %TEMP%\{ProductCode} with
// another owner, a mode open to all, or a link, prepared from the Linux side before Wine started
// (wine/trust_fixtures.sh), passed over for SOURCEDIR's.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/engine_session.h"
#include "harness/real_state.h"

#include <iostream>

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

// The temporary folder as the action sees it, ending in a backslash.
std::wstring TempFolder() {
  WCHAR buffer[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, buffer);
  return buffer;
}

// What the Linux side did before Wine started; empty when it did nothing.
std::string FixtureStatus() {
  const HANDLE file = CreateFileW((TempFolder() + L"corvane-trust-fixtures.txt").c_str(),
                                  GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "";
  }
  char bytes[256] = {};
  DWORD read = 0;
  ReadFile(file, bytes, sizeof(bytes) - 1, &read, nullptr);
  CloseHandle(file);
  std::string line(bytes, read);
  return line.substr(0, line.find('\n'));
}

class PlantedChecker : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without root the planted checkers cannot belong to another owner: that is a failure to
    // run the case, never a pass.
    ASSERT_EQ(FixtureStatus(), "root")
        << "the planted checkers were not prepared as root from the Linux side before Wine "
           "started (wine/trust_fixtures.sh through CTest's e2e.checker); status: '"
        << FixtureStatus() << "'";
    ASSERT_EQ(session_.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
    session_.SetProperty(L"UILevel", L"5");
  }

  // Place 4 for the product code; place 5 holding a trusted stand-in when asked.
  e2e::ActionOutcome Run(const std::wstring& productCode, bool withPlace5) {
    session_.SetProperty(L"ProductCode", productCode);
    if (withPlace5) {
      EXPECT_TRUE(media_.CopyIn(e2e::ArtifactPath(L"dbvetter_standin.exe"), L"Dbvetter.exe"));
    }
    session_.SetProperty(L"SOURCEDIR", media_.Path());
    return session_.CallExport("RunDbvetterLaunch");
  }

  static std::wstring Planted(const std::wstring& productCode) {
    return TempFolder() + productCode + L"\\Dbvetter.exe";
  }
  static bool Ran(const std::wstring& checker) {
    return GetFileAttributesW((checker + L".cmdline").c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  e2e::ScopedFolder media_{L"Corvane media e2e"};
  e2e::EngineSession session_;
};

const Lines kRanFine = {L"RunDbvetterLaunch: UILevel=5 checkerSilent=N",
                        L"RunDbvetterLaunch: checker exit=0", L"End RunDbvetterLaunch"};

TEST_F(PlantedChecker, ANormalStandInAtPlaceFourRuns) {
  const std::wstring productCode = L"{C0DE0001-7E57-4A11-9C0D-000000000001}";
  const e2e::ActionOutcome outcome = Run(productCode, true);
  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
  Lines expected = {L"Begin RunDbvetterLaunch"};
  expected.insert(expected.end(), kRanFine.begin(), kRanFine.end());
  EXPECT_EQ(outcome.lines, expected);
  EXPECT_TRUE(Ran(Planted(productCode)));
  EXPECT_FALSE(Ran(media_.PathOf(L"Dbvetter.exe")));
  DeleteFileW((Planted(productCode) + L".cmdline").c_str());
}

struct PlantedCase {
  const char* name;
  const wchar_t* productCode;
  const wchar_t* reason;  // after "passed over place 4 <path>: "
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

class PassedOver : public PlantedChecker, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PassedOver, PlaceFiveRunsInstead) {
  const PlantedCase& c = GetParam();
  const e2e::ActionOutcome outcome = Run(c.productCode, true);
  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_SUCCESS));
  Lines expected = {L"Begin RunDbvetterLaunch", L"RunDbvetterLaunch: passed over place 4 " +
                                                    Planted(c.productCode) + L": " + c.reason};
  expected.insert(expected.end(), kRanFine.begin(), kRanFine.end());
  EXPECT_EQ(outcome.lines, expected);
  EXPECT_FALSE(Ran(Planted(c.productCode)));
  EXPECT_TRUE(Ran(media_.PathOf(L"Dbvetter.exe")));
  for (const std::wstring& line : outcome.lines) std::wcout << L"[ log      ] " << line << std::endl;
}

// Under Wine a file of another Unix uid is owned by Anonymous Logon, and mode o+w gives Everyone
// write; Wine reports no reparse point for a Unix link, so the real path shows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassedOver,
    ::testing::Values(
        PlantedCase{"file_of_another_owner", L"{C0DE0002-7E57-4A11-9C0D-000000000002}",
                    L"file owner S-1-5-7 is not trusted"},
        PlantedCase{"file_open_to_all", L"{C0DE0003-7E57-4A11-9C0D-000000000003}",
                    L"file grants S-1-1-0 0x00010006"},
        PlantedCase{"folder_of_another_owner", L"{C0DE0004-7E57-4A11-9C0D-000000000004}",
                    L"folder owner S-1-5-7 is not trusted"},
        PlantedCase{"folder_open_to_all", L"{C0DE0005-7E57-4A11-9C0D-000000000005}",
                    L"folder grants S-1-1-0 0x00010046"},
        PlantedCase{"folder_a_link", L"{C0DE0006-7E57-4A11-9C0D-000000000006}",
                    L"folder resolves to \\\\?\\C:\\users\\root\\Temp\\corvane-link-target"}),
    [](const ::testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

TEST_F(PlantedChecker, NoPlaceFiveFailsAndNothingRuns) {
  const std::wstring productCode = L"{C0DE0002-7E57-4A11-9C0D-000000000002}";
  const e2e::ActionOutcome outcome = Run(productCode, false);
  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_INSTALL_FAILURE));
  EXPECT_EQ(outcome.lines,
            (Lines{L"Begin RunDbvetterLaunch",
                   L"RunDbvetterLaunch: passed over place 4 " + Planted(productCode) +
                       L": file owner S-1-5-7 is not trusted",
                   L"RunDbvetterLaunch: Dbvetter.exe not found (AI_DBVETTER.EXE, AI_PREREQFILES, "
                   L"%TEMP%\\{ProductCode}, SOURCEDIR, or OriginalDatabase folder)",
                   L"End RunDbvetterLaunch"}));
  EXPECT_FALSE(Ran(Planted(productCode)));
}

}  // namespace
