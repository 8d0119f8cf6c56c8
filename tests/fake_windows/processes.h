#pragma once
// Processes started by the code under test and how they end. A test states how the next started
// program behaves (its exit code, how long it runs, or that it hangs); the fake records everything
// CreateProcessW was given and the time limit of every wait.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fake {

// One call of CreateProcessW, as it was given. Pointers the caller may pass as null are recorded
// as given or not; a text that was given is copied.
struct ProcessStart {
  bool applicationNameGiven = false;
  std::wstring applicationName;
  bool commandLineGiven = false;
  std::wstring commandLine;
  bool processAttributesGiven = false;
  bool threadAttributesGiven = false;
  BOOL inheritHandles = FALSE;
  DWORD creationFlags = 0;
  bool environmentGiven = false;
  bool currentDirectoryGiven = false;
  std::wstring currentDirectory;
  // The start description: the three fields a caller sets, and whether every other byte was 0.
  bool startupInfoGiven = false;
  DWORD startupSize = 0;
  DWORD startupFlags = 0;
  WORD showWindow = 0;
  bool startupRestZero = false;
  // Whether the process record came in zero-filled.
  bool processInformationZero = false;
};

// A started process, by the id of its process handle.
struct FakeProcess {
  std::uintptr_t thread = 0;
  bool ended = false;
  bool hangs = false;
  DWORD remainingMs = 0;  // time it still runs when it does not hang
  DWORD exitCode = 0;
};

struct Processes {
  // How the next started program behaves: it ends by itself after runsForMs with exitCode, or,
  // when hangs is set, never ends by itself: every wait times out until it is terminated.
  DWORD exitCode = 0;
  DWORD runsForMs = 0;
  bool hangs = false;

  // What was recorded, in order.
  std::vector<ProcessStart> starts;
  std::vector<DWORD> waitLimits;
  std::vector<UINT> terminations;  // the exit codes passed to TerminateProcess

  std::map<std::uintptr_t, FakeProcess> running;  // by process handle, until that handle is closed
  DWORD nextProcessId = 4100;
};

}  // namespace fake
