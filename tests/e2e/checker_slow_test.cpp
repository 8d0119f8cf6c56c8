// The real time limit: a checker that never ends is given its time limit, then terminated.
#include <windows.h>
#include <tlhelp32.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected/product_facts.h"
#include "harness/engine_session.h"
#include "harness/real_state.h"

namespace {

using Lines = std::vector<std::wstring>;

// Running processes of that file name that this process started: the action runs in this process,
// and a checker of another test running at the same time is not this one's.
int ChildrenNamed(const wchar_t* fileName) {
  int count = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, fileName) == 0) {
      ++count;
    }
  }
  CloseHandle(snapshot);
  return count;
}

// The count sees a hanging checker this process started, and no longer once it is ended.
void ExpectCountedWhileRunning() {
  e2e::ScopedFolder folder(L"Dbvetter Kit counted");
  ASSERT_TRUE(folder.CopyIn(e2e::ArtifactPath(L"dbvetter_standin.exe"), L"Dbvetter.exe"));
  ASSERT_TRUE(folder.Write(L"Dbvetter.exe.behaviour", "hang"));
  const std::wstring checker = folder.PathOf(L"Dbvetter.exe");
  std::wstring commandLine = L"\"" + checker + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(checker.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &process))
      << "error " << GetLastError();
  EXPECT_EQ(ChildrenNamed(L"Dbvetter.exe"), 1);
  TerminateProcess(process.hProcess, 1);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(ChildrenNamed(L"Dbvetter.exe"), 0);
}

TEST(CheckerTimeLimit, AHangingCheckerIsTerminatedAfterTheTimeLimit) {
  e2e::ScopedFolder folder(L"Dbvetter Kit slow");
  ASSERT_TRUE(folder.CopyIn(e2e::ArtifactPath(L"dbvetter_standin.exe"), L"Dbvetter.exe"));
  ASSERT_TRUE(folder.Write(L"Dbvetter.exe.behaviour", "hang"));
  ExpectCountedWhileRunning();
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  session.SetProperty(L"AI_DBVETTER.EXE", folder.PathOf(L"Dbvetter.exe"));
  session.SetProperty(L"UILevel", L"2");

  const ULONGLONG started = GetTickCount64();
  const e2e::ActionOutcome outcome = session.CallExport("RunDbvetterLaunch");
  const ULONGLONG elapsedMs = GetTickCount64() - started;

  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_INSTALL_FAILURE));
  EXPECT_EQ(outcome.lines, (Lines{L"Begin RunDbvetterLaunch",
                                  L"RunDbvetterLaunch: UILevel=2 checkerSilent=Y",
                                  expected::kCheckerTimedOutLine,
                                  L"End RunDbvetterLaunch (failed)"}));
  // The whole limit, and at most the wait after the termination on top of it, and 2 s to spare.
  EXPECT_GE(elapsedMs, ULONGLONG{expected::kCheckerTimeLimitMs});
  EXPECT_LT(elapsedMs, ULONGLONG{expected::kCheckerTimeLimitMs} + expected::kCheckerEndWaitMs + 2000u);
  EXPECT_EQ(ChildrenNamed(L"Dbvetter.exe"), 0) << "the checker was not terminated";
  bool found = false;
  const std::string bytes = folder.Read(L"Dbvetter.exe.cmdline", &found);
  EXPECT_TRUE(found) << "the checker did not run";
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t)),
            L"\"" + folder.PathOf(L"Dbvetter.exe") + L"\" -silent -CAcertificate_has_client_auth");
}

}  // namespace
