#include "harness/action_server_watch.h"

#include <tlhelp32.h>

#include <iostream>
#include <string>

namespace e2e {
namespace {

const DWORD kPollMs = 1000;

// The engine names the pipe after its own process and the server's bitness.
std::wstring ServerPipeName(int bitness) {
  wchar_t name[48] = {};
  swprintf(name, 48, L"\\\\.\\pipe\\msica_%x_%d", static_cast<unsigned>(GetCurrentProcessId()), bitness);
  return name;
}

// An instance that a client could connect to now: the engine is waiting for its server.
bool AwaitsItsClient(const std::wstring& pipe) { return WaitNamedPipeW(pipe.c_str(), 1) != FALSE; }

// In doubt (no snapshot), a server is taken to be on its way.
bool ServerProcessRuns() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  bool runs = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !runs; more = Process32NextW(snapshot, &entry)) {
    runs = entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, L"msiexec.exe") == 0;
  }
  CloseHandle(snapshot);
  return runs;
}

}  // namespace

ActionServerWatch::ActionServerWatch(DWORD patienceMs)
    : patienceMs_(patienceMs),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      thread_(CreateThread(nullptr, 0, Watch, this, 0, nullptr)) {}

ActionServerWatch::~ActionServerWatch() {
  SetEvent(stop_);
  if (thread_ != nullptr) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  CloseHandle(stop_);
}

DWORD WINAPI ActionServerWatch::Watch(LPVOID self) {
  ActionServerWatch* watch = static_cast<ActionServerWatch*>(self);
  const int bitnesses[] = {64, 32};
  DWORD waitedMs[] = {0, 0};
  while (WaitForSingleObject(watch->stop_, kPollMs) == WAIT_TIMEOUT) {
    for (int index = 0; index < 2; ++index) {
      const std::wstring pipe = ServerPipeName(bitnesses[index]);
      waitedMs[index] = AwaitsItsClient(pipe) && !ServerProcessRuns() ? waitedMs[index] + kPollMs : 0;
      if (waitedMs[index] < watch->patienceMs_) continue;
      InterlockedExchange(&watch->released_, 1);
      std::cout << "-- the engine's " << bitnesses[index] << "-bit custom-action server has not come in "
                << waitedMs[index] / 1000 << " s and no msiexec.exe of this process runs; its pipe is let go "
                << "so that the engine's call fails (a limit of this Wine build, tests/e2e/README.md); when the server "
                << "did not start at all, the engine keeps that pipe, and later DLL actions in this program fail too\n";
      std::cout.flush();
      const HANDLE client =
          CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
      waitedMs[index] = 0;
    }
  }
  return 0;
}

}  // namespace e2e
