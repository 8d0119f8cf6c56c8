// The contracts of the scripted processes and temporary folder that the checker tests rely on.
#include <string>
#include <vector>

#include "fake_windows/fake_windows_test.h"
#include "platform/platform.h"

namespace {

using FakeProcesses = FakeWindowsTest;

const std::wstring kProgram = L"C:\\kit\\tool.exe";

PROCESS_INFORMATION Start(const wchar_t* applicationName, const wchar_t* commandLine,
                          BOOL* started) {
  std::wstring writable = commandLine != nullptr ? commandLine : L"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  *started = platform::CreateProcessW(applicationName, commandLine != nullptr ? &writable[0] : nullptr,
                                      nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                      &process);
  return process;
}

void CloseBoth(const PROCESS_INFORMATION& process) {
  EXPECT_TRUE(platform::CloseHandle(process.hThread));
  EXPECT_TRUE(platform::CloseHandle(process.hProcess));
}

TEST_F(FakeProcesses, CreateProcessRecordsWhatItWasGiven) {
  world->AddProgram(kProgram);
  std::wstring commandLine = L"\"" + kProgram + L"\" -x";
  SECURITY_ATTRIBUTES attributes = {};
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  startup.dwX = 7;
  wchar_t environment[] = L"A=1\0";
  PROCESS_INFORMATION process = {};
  process.dwThreadId = 3;
  ASSERT_TRUE(platform::CreateProcessW(kProgram.c_str(), &commandLine[0], &attributes, &attributes,
                                       TRUE, CREATE_SUSPENDED, environment, L"C:\\kit", &startup,
                                       &process));
  ASSERT_EQ(world->processes.starts.size(), 1u);
  const fake::ProcessStart& start = world->processes.starts[0];
  EXPECT_EQ(start.applicationName, kProgram);
  EXPECT_EQ(start.commandLine, commandLine);
  EXPECT_TRUE(start.processAttributesGiven);
  EXPECT_TRUE(start.threadAttributesGiven);
  EXPECT_EQ(start.inheritHandles, TRUE);
  EXPECT_EQ(start.creationFlags, static_cast<DWORD>(CREATE_SUSPENDED));
  EXPECT_TRUE(start.environmentGiven);
  EXPECT_EQ(start.currentDirectory, L"C:\\kit");
  EXPECT_EQ(start.startupSize, sizeof(STARTUPINFOW));
  EXPECT_EQ(start.showWindow, SW_SHOW);
  EXPECT_FALSE(start.startupRestZero);
  EXPECT_FALSE(start.processInformationZero);
  EXPECT_TRUE(world->IsOpen(L"process", reinterpret_cast<std::uintptr_t>(process.hProcess)));
  EXPECT_TRUE(world->IsOpen(L"thread", reinterpret_cast<std::uintptr_t>(process.hThread)));
  CloseBoth(process);
}

TEST_F(FakeProcesses, CreateProcessFailsWithTheScriptedCodeOrAMissingProgram) {
  BOOL started = TRUE;
  Start(kProgram.c_str(), L"tool", &started);
  EXPECT_FALSE(started);
  // Its folder does not exist either.
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  world->AddFolder(L"C:\\kit\\folder.exe");
  Start(L"C:\\kit\\folder.exe", L"x", &started);
  EXPECT_FALSE(started);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  world->AddProgram(kProgram);
  world->failures["CreateProcessW"] = ERROR_BAD_EXE_FORMAT;
  Start(kProgram.c_str(), L"tool", &started);
  EXPECT_FALSE(started);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  EXPECT_TRUE(world->open.empty());
  EXPECT_EQ(world->processes.starts.size(), 3u);
}

TEST_F(FakeProcesses, WithoutApplicationNameTheFirstTokenIsTheProgram) {
  world->AddProgram(L"C:\\a b\\tool.exe");
  BOOL started = FALSE;
  PROCESS_INFORMATION process = Start(nullptr, L"\"C:\\a b\\tool.exe\" -x", &started);
  ASSERT_TRUE(started);
  CloseBoth(process);
}

TEST_F(FakeProcesses, WaitsPassTimeAndTimeOutUntilTheProcessEnds) {
  world->AddProgram(kProgram);
  world->processes.runsForMs = 1000;
  world->processes.exitCode = 30;
  BOOL started = FALSE;
  PROCESS_INFORMATION process = Start(kProgram.c_str(), L"tool", &started);
  ASSERT_TRUE(started);
  DWORD exitCode = 1;
  EXPECT_TRUE(platform::GetExitCodeProcess(process.hProcess, &exitCode));
  EXPECT_EQ(exitCode, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(platform::WaitForSingleObject(process.hProcess, 400), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(platform::WaitForSingleObject(process.hProcess, 600), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(platform::WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(platform::GetExitCodeProcess(process.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 30u);
  // An ended process can no longer be terminated.
  EXPECT_FALSE(platform::TerminateProcess(process.hProcess, 1));
  EXPECT_EQ(world->processes.waitLimits, (std::vector<DWORD>{400, 600, 0}));
  CloseBoth(process);
}

TEST_F(FakeProcesses, AHangingProcessEndsOnlyWhenTerminated) {
  world->AddProgram(kProgram);
  world->processes.hangs = true;
  BOOL started = FALSE;
  PROCESS_INFORMATION process = Start(kProgram.c_str(), L"tool", &started);
  ASSERT_TRUE(started);
  EXPECT_EQ(platform::WaitForSingleObject(process.hProcess, 120000),
            static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(platform::TerminateProcess(process.hProcess, 7));
  EXPECT_EQ(platform::WaitForSingleObject(process.hProcess, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD exitCode = 0;
  EXPECT_TRUE(platform::GetExitCodeProcess(process.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 7u);
  EXPECT_EQ(world->processes.terminations, std::vector<UINT>{7});
  CloseBoth(process);
}

TEST_F(FakeProcesses, ScriptedFailuresOfWaitAndExitCode) {
  world->AddProgram(kProgram);
  BOOL started = FALSE;
  PROCESS_INFORMATION process = Start(kProgram.c_str(), L"tool", &started);
  ASSERT_TRUE(started);
  world->failures["WaitForSingleObject"] = ERROR_INVALID_HANDLE;
  EXPECT_EQ(platform::WaitForSingleObject(process.hProcess, 10), WAIT_FAILED);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  world->failures.clear();
  EXPECT_EQ(platform::WaitForSingleObject(process.hProcess, 10), static_cast<DWORD>(WAIT_OBJECT_0));
  // A failed call leaves the caller's variable as it was.
  world->failures["GetExitCodeProcess"] = ERROR_ACCESS_DENIED;
  DWORD exitCode = 1;
  EXPECT_FALSE(platform::GetExitCodeProcess(process.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 1u);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseBoth(process);
}

TEST_F(FakeProcesses, HandleMisuseIsCaught) {
  world->AddProgram(kProgram);
  BOOL started = FALSE;
  PROCESS_INFORMATION process = Start(kProgram.c_str(), L"tool", &started);
  ASSERT_TRUE(started);
  CloseBoth(process);
  EXPECT_FALSE(platform::CloseHandle(process.hProcess));
  EXPECT_EQ(platform::WaitForSingleObject(process.hProcess, 10), WAIT_FAILED);
  EXPECT_EQ(platform::WaitForSingleObject(process.hThread, 10), WAIT_FAILED);
  EXPECT_EQ(world->misuse.size(), 3u);
  world->misuse.clear();
}

// GetTempPathW answers the length without terminator when the path fits, the size it needs
// (terminator included) when it does not, and 0 on failure. A short buffer's content is
// undefined: the fake leaves it unterminated, so a reader that trusts it is caught.
TEST_F(FakeProcesses, TempPathAnswersAsTheSystemDoes) {
  WCHAR buffer[260] = {};
  world->tempPath = L"C:\\" + std::wstring(255, L't') + L"\\";
  EXPECT_EQ(platform::GetTempPathW(260, buffer), 259u);
  EXPECT_EQ(std::wstring(buffer), world->tempPath);

  WCHAR scribbled[261] = {};
  world->tempPath = L"C:\\" + std::wstring(256, L't') + L"\\";
  EXPECT_EQ(platform::GetTempPathW(260, scribbled), 261u);
  EXPECT_EQ(std::wstring(scribbled), std::wstring(260, L'?'));

  world->failures["GetTempPathW"] = ERROR_ACCESS_DENIED;
  EXPECT_EQ(platform::GetTempPathW(260, buffer), 0u);
}

}  // namespace
