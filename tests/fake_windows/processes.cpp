// Starting a program, waiting for it, ending it, reading its exit code, and closing its handles.
#include "fake_windows/paths.h"
#include "fake_windows/world.h"
#include "platform/platform.h"

namespace platform {

using fake::TheWorld;

namespace {

std::uintptr_t IdOf(HANDLE handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

std::wstring Named(const wchar_t* kind, HANDLE handle) {
  return std::wstring(kind) + L"#" + std::to_wstring(IdOf(handle));
}

bool AllZero(const unsigned char* bytes, size_t count) {
  for (size_t index = 0; index < count; ++index) {
    if (bytes[index] != 0) {
      return false;
    }
  }
  return true;
}

// Every byte of the start description other than cb, dwFlags and wShowWindow.
bool StartupRestZero(const STARTUPINFOW& startup) {
  STARTUPINFOW rest = startup;
  rest.cb = 0;
  rest.dwFlags = 0;
  rest.wShowWindow = 0;
  return AllZero(reinterpret_cast<const unsigned char*>(&rest), sizeof(rest));
}

// Without an application name the program is the command line's first token: quoted, or up to the
// first blank.
std::wstring ProgramOf(LPCWSTR applicationName, LPCWSTR commandLine) {
  if (applicationName != nullptr) {
    return applicationName;
  }
  const std::wstring line = commandLine;
  if (!line.empty() && line[0] == L'"') {
    const size_t close = line.find(L'"', 1);
    return line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
  }
  return line.substr(0, line.find(L' '));
}

// The started process a handle stands for, or null (and misuse) when it is not an open process
// handle.
fake::FakeProcess* ProcessOf(fake::World& world, HANDLE handle, const wchar_t* operation) {
  if (!world.IsOpen(L"process", IdOf(handle))) {
    world.misuse.push_back(std::wstring(operation) + L" on " + Named(L"handle", handle) +
                           L", which is not an open process handle");
    world.lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  return &world.processes.running[IdOf(handle)];
}

}  // namespace

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  fake::World& world = TheWorld();
  fake::ProcessStart start;
  start.applicationNameGiven = applicationName != nullptr;
  start.applicationName = applicationName != nullptr ? applicationName : L"";
  start.commandLineGiven = commandLine != nullptr;
  start.commandLine = commandLine != nullptr ? commandLine : L"";
  start.processAttributesGiven = processAttributes != nullptr;
  start.threadAttributesGiven = threadAttributes != nullptr;
  start.inheritHandles = inheritHandles;
  start.creationFlags = creationFlags;
  start.environmentGiven = environment != nullptr;
  start.currentDirectoryGiven = currentDirectory != nullptr;
  start.currentDirectory = currentDirectory != nullptr ? currentDirectory : L"";
  if (startupInfo != nullptr) {
    start.startupInfoGiven = true;
    start.startupSize = startupInfo->cb;
    start.startupFlags = startupInfo->dwFlags;
    start.showWindow = startupInfo->wShowWindow;
    start.startupRestZero = StartupRestZero(*startupInfo);
  }
  if (processInformation != nullptr) {
    start.processInformationZero = AllZero(reinterpret_cast<const unsigned char*>(processInformation),
                                           sizeof(*processInformation));
  }
  world.processes.starts.push_back(start);
  world.Record(L"CreateProcessW " + start.applicationName + L" | " + start.commandLine);

  if (world.Failure("CreateProcessW")) {
    return FALSE;
  }
  if ((applicationName == nullptr && commandLine == nullptr) || startupInfo == nullptr ||
      processInformation == nullptr) {
    world.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  // An application name is limited to MAX_PATH, terminator included, even for a file that exists.
  const std::wstring programName = ProgramOf(applicationName, commandLine);
  if (programName.size() >= MAX_PATH) {
    world.lastError = ERROR_FILE_NOT_FOUND;
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  auto program = fake::FindFile(world.files, programName, world.currentFolder, &error);
  if (program == world.files.end()) {
    world.lastError = error;
    return FALSE;
  }
  if ((program->second.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    world.lastError = ERROR_ACCESS_DENIED;
    return FALSE;
  }
  // The image is opened to read and execute, sharing reads and deletes.
  const DWORD sharing = fake::SharingCheck(world, program->first, FILE_READ_DATA | FILE_EXECUTE,
                                           FILE_SHARE_READ | FILE_SHARE_DELETE);
  if (sharing != ERROR_SUCCESS) {
    world.lastError = sharing;
    return FALSE;
  }
  if (program->second.content.compare(0, 2, "MZ") != 0) {
    world.lastError = ERROR_BAD_EXE_FORMAT;
    return FALSE;
  }

  fake::FakeProcess process;
  process.hangs = world.processes.hangs;
  process.remainingMs = world.processes.runsForMs;
  process.exitCode = world.processes.exitCode;
  const std::uintptr_t processHandle = world.OpenHandle(L"process");
  process.thread = world.OpenHandle(L"thread");
  world.processes.running[processHandle] = process;
  processInformation->hProcess = reinterpret_cast<HANDLE>(processHandle);
  processInformation->hThread = reinterpret_cast<HANDLE>(process.thread);
  processInformation->dwProcessId = world.processes.nextProcessId;
  processInformation->dwThreadId = world.processes.nextProcessId + 4;
  world.processes.nextProcessId += 8;
  world.Succeeded();
  return TRUE;
}

// Time passes only inside a wait: a process that runs longer than the limit has that much less to
// run at the next wait.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  fake::World& world = TheWorld();
  world.processes.waitLimits.push_back(milliseconds);
  world.Record(L"WaitForSingleObject " + Named(L"process", handle) + L" " +
               std::to_wstring(milliseconds));
  if (world.Failure("WaitForSingleObject")) {
    return WAIT_FAILED;
  }
  fake::FakeProcess* process = ProcessOf(world, handle, L"WaitForSingleObject");
  if (process == nullptr) {
    return WAIT_FAILED;
  }
  if (process->ended) {
    world.Succeeded();
    return WAIT_OBJECT_0;
  }
  if (process->hangs || process->remainingMs > milliseconds) {
    if (milliseconds == INFINITE) {
      world.misuse.push_back(L"endless wait for a process that does not end");
      return WAIT_FAILED;
    }
    if (!process->hangs) {
      process->remainingMs -= milliseconds;
    }
    world.Succeeded();
    return WAIT_TIMEOUT;
  }
  process->remainingMs = 0;
  process->ended = true;
  world.Succeeded();
  return WAIT_OBJECT_0;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  fake::World& world = TheWorld();
  world.processes.terminations.push_back(exitCode);
  world.Record(L"TerminateProcess " + Named(L"process", process) + L" exit=" +
               std::to_wstring(exitCode));
  if (world.Failure("TerminateProcess")) {
    return FALSE;
  }
  fake::FakeProcess* target = ProcessOf(world, process, L"TerminateProcess");
  if (target == nullptr) {
    return FALSE;
  }
  // An ended process can no longer be terminated.
  if (target->ended) {
    world.lastError = ERROR_ACCESS_DENIED;
    return FALSE;
  }
  target->ended = true;
  target->exitCode = exitCode;
  world.Succeeded();
  return TRUE;
}

// A failed call leaves the caller's variable as it was; a process still running reads STILL_ACTIVE.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  fake::World& world = TheWorld();
  world.Record(L"GetExitCodeProcess " + Named(L"process", process));
  if (world.Failure("GetExitCodeProcess")) {
    return FALSE;
  }
  fake::FakeProcess* target = ProcessOf(world, process, L"GetExitCodeProcess");
  if (target == nullptr) {
    return FALSE;
  }
  if (exitCode == nullptr) {
    world.misuse.push_back(L"GetExitCodeProcess without a variable");
    world.lastError = ERROR_NOACCESS;
    return FALSE;
  }
  *exitCode = target->ended ? target->exitCode : STILL_ACTIVE;
  world.Succeeded();
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  fake::World& world = TheWorld();
  const std::uintptr_t id = IdOf(handle);
  auto found = world.open.find(id);
  if (found == world.open.end() || (found->second != L"process" && found->second != L"thread" &&
                                    found->second != L"file" && found->second != L"token")) {
    world.Record(L"close " + Named(L"handle", handle));
    world.misuse.push_back(L"CloseHandle on " + Named(L"handle", handle) +
                           L", which is not an open process, thread, file or token handle");
    world.lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  const std::wstring kind = found->second;
  world.CloseHandle(kind, id);
  if (kind == L"process") {
    world.processes.running.erase(id);
  }
  world.security.files.erase(id);
  world.security.tokens.erase(id);
  world.Succeeded();
  return TRUE;
}

}  // namespace platform
