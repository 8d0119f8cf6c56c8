// CreateProcessW, WaitForSingleObject, GetExitCodeProcess, TerminateProcess and CloseHandle, as
// the checker launch uses them: an application name, a writable command line, hidden.
#include <string>
#include <vector>

#include "platform/contract.h"
#include "platform/platform.h"

namespace {

using contract::Agreed;
using contract::Answer;
using contract::Expected;

// A generous limit: the program ends at once, and only a hang would reach it.
constexpr DWORD kWaitMs = 60000;

BOOL Start(const std::wstring& applicationName, PROCESS_INFORMATION* process) {
  std::wstring commandLine = L"\"" + applicationName + L"\" -CAcertificate_has_client_auth";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  return platform::CreateProcessW(applicationName.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                                  CREATE_NO_WINDOW, nullptr, nullptr, &startup, process);
}

class Processes : public contract::Case {};

TEST_F(Processes, AProgramRunsEndsAndReportsItsExitCode) {
  const std::wstring program = stage::Root() + L"\\Dbvetter.exe";
  stage::Program(program);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(Start(program, &process));
  EXPECT_EQ(platform::WaitForSingleObject(process.hProcess, kWaitMs), WAIT_OBJECT_0);
  DWORD exitCode = STILL_ACTIVE;
  EXPECT_TRUE(platform::GetExitCodeProcess(process.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_TRUE(platform::CloseHandle(process.hThread));
  EXPECT_TRUE(platform::CloseHandle(process.hProcess));
}

// A wait of 0 ms on a program that never ends times out whatever the machine's load.
TEST_F(Processes, AHangingProgramIsEndedByTermination) {
  const std::wstring program = stage::Root() + L"\\Dbvetter.exe";
  stage::HangingProgram(program);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(Start(program, &process));
  EXPECT_EQ(platform::WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD exitCode = 0;
  EXPECT_TRUE(platform::GetExitCodeProcess(process.hProcess, &exitCode));
  EXPECT_EQ(exitCode, STILL_ACTIVE);
  EXPECT_TRUE(platform::TerminateProcess(process.hProcess, 1));
  EXPECT_EQ(platform::WaitForSingleObject(process.hProcess, kWaitMs), WAIT_OBJECT_0);
  EXPECT_TRUE(platform::GetExitCodeProcess(process.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 1u);
  // The documentation: "After a process has terminated, call to TerminateProcess with open
  // handles to the process fails with ERROR_ACCESS_DENIED". Wine 8 answers TRUE. The fake follows
  // the documentation; the library ignores this result.
  const BOOL again = platform::TerminateProcess(process.hProcess, 2);
  EXPECT_EQ(static_cast<DWORD>(again), Expected(contract::WineDiffers(FALSE, TRUE)));
  if (!again) {
    EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_TRUE(platform::GetExitCodeProcess(process.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 1u);
  EXPECT_TRUE(platform::CloseHandle(process.hThread));
  EXPECT_TRUE(platform::CloseHandle(process.hProcess));
}

struct RefusalCase {
  const char* name;
  std::wstring applicationName;
  Answer error;
};

TEST_F(Processes, WhatIsNotStarted) {
  const std::wstring root = stage::Root();
  stage::File(root + L"\\notes.exe", "plain text, not a program");
  stage::Folder(root + L"\\folder.exe");
  // The longest application name that starts, and one character more.
  const std::wstring folder = root + L"\\" + std::wstring(150, L'd');
  stage::Folder(folder);
  const std::wstring longest = folder + L"\\" + std::wstring(259 - folder.size() - 5, L'p') + L".exe";
  const std::wstring tooLong = folder + L"\\" + std::wstring(260 - folder.size() - 5, L'p') + L".exe";
  stage::Program(longest);
  stage::Program(tooLong);

  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(Start(longest, &process));
  EXPECT_EQ(platform::WaitForSingleObject(process.hProcess, kWaitMs), WAIT_OBJECT_0);
  platform::CloseHandle(process.hThread);
  platform::CloseHandle(process.hProcess);

  const std::vector<RefusalCase> cases = {
      {"not a program", root + L"\\notes.exe", Agreed(ERROR_BAD_EXE_FORMAT)},
      {"missing", root + L"\\missing.exe", Agreed(ERROR_FILE_NOT_FOUND)},
      {"missing folder", root + L"\\none\\missing.exe", Agreed(ERROR_PATH_NOT_FOUND)},
      // Windows answers ERROR_ACCESS_DENIED for a folder (the documentation names no code), Wine 8
      // ERROR_INVALID_HANDLE. The fake answers as Windows; the library only logs the code.
      {"a folder", root + L"\\folder.exe", Answer{ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, false}},
      // The name is limited to MAX_PATH with its terminator, whether or not the file exists; the
      // documentation names no code, Wine answers ERROR_FILE_NOT_FOUND and so does the fake.
      {"application name of 260 characters", tooLong, Agreed(ERROR_FILE_NOT_FOUND)},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    PROCESS_INFORMATION refused = {};
    EXPECT_FALSE(Start(c.applicationName, &refused));
    EXPECT_EQ(platform::GetLastError(), Expected(c.error));
  }
}

}  // namespace
