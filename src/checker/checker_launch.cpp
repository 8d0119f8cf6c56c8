#include "checker/checker_launch.h"

#include <wchar.h>

#include "checker/checker_locator.h"
#include "foundation/bounded_text.h"
#include "foundation/session.h"
#include "platform/platform.h"

namespace {

constexpr DWORD kUiLevelCapacity = 16;
// The level the installer runs at when it names none: full user interface.
constexpr DWORD kDefaultUiLevel = 5;
// The installer's level for no user interface, in the low five bits; the bits above are modifiers.
constexpr DWORD kUiLevelMask = 0x1F;
constexpr DWORD kSilentUiLevel = 2;
constexpr DWORD kPresetExitCode = 1;
constexpr size_t kCommandLineCapacity = 2048;
constexpr size_t kSettingsLineCapacity = 96;
constexpr size_t kErrorLineCapacity = 128;
constexpr size_t kFailureLineCapacity = 384;
static_assert(kSettingsLineCapacity - 1 <= kLongestLogLine &&
              kErrorLineCapacity - 1 <= kLongestLogLine &&
              kFailureLineCapacity - 1 <= kLongestLogLine,
              "LogInfo carries every line of these buffers whole");

DWORD ReadUiLevel(MSIHANDLE session) {
  WCHAR value[kUiLevelCapacity] = {};
  if (!IsPresent(ReadProperty(session, L"UILevel", value, kUiLevelCapacity), value)) {
    return kDefaultUiLevel;
  }
  return static_cast<DWORD>(wcstoul(value, nullptr, 10));
}

const WCHAR* ReasonFor(DWORD exitCode) {
  switch (exitCode) {
    case 20:
      return L"MongoDB TLS configuration missing; Corvane requires TLS.";
    case 30:
      return L"MongoDB certificate missing Client Authentication (EKU) extension.";
    default:
      return L"Dbvetter reported a failure (see Dbvetter log for details).";
  }
}

// Started hidden, without inherited handles, in the installer's own environment and folder. The
// application name is the located path, so exactly that file runs and nothing is searched for.
bool StartChecker(MSIHANDLE session, const WCHAR* checkerPath, WCHAR* commandLine,
                  PROCESS_INFORMATION* process) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  if (platform::CreateProcessW(checkerPath, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, process)) {
    return true;
  }
  const DWORD error = platform::GetLastError();
  WCHAR line[kErrorLineCapacity] = {};
  FormatBounded(line, kErrorLineCapacity, L"RunDbvetterLaunch: CreateProcessW failed err=%lu",
                error);
  LogInfo(session, line);
  return false;
}

void CloseChecker(PROCESS_INFORMATION* process) {
  // Nothing is left to do with a handle that will not close.
  platform::CloseHandle(process->hThread);
  platform::CloseHandle(process->hProcess);
}

// Terminates the checker, gives it a bounded time to go, and closes both handles. Neither result
// matters: the action fails whether or not the checker is gone by now.
void StopChecker(PROCESS_INFORMATION* process) {
  platform::TerminateProcess(process->hProcess, 1);
  platform::WaitForSingleObject(process->hProcess, kTerminationWaitMs);
  CloseChecker(process);
}

UINT ReportExit(MSIHANDLE session, DWORD exitCode) {
  if (exitCode == 0) {
    LogInfo(session, L"End RunDbvetterLaunch");
    return ERROR_SUCCESS;
  }
  WCHAR line[kFailureLineCapacity] = {};
  FormatBounded(line, kFailureLineCapacity, L"RunDbvetterLaunch: FAILURE exit=%lu - %s", exitCode,
                ReasonFor(exitCode));
  LogInfo(session, line);
  LogInfo(session, L"End RunDbvetterLaunch (failed)");
  return ERROR_INSTALL_FAILURE;
}

// Closes both handles of the started checker on every path, the thread handle first.
UINT AwaitChecker(MSIHANDLE session, PROCESS_INFORMATION* process) {
  WCHAR line[kErrorLineCapacity] = {};
  const DWORD waitResult = platform::WaitForSingleObject(process->hProcess, kCheckerTimeoutMs);
  if (waitResult == WAIT_TIMEOUT) {
    LogInfo(session, L"RunDbvetterLaunch: Dbvetter timed out");
    StopChecker(process);
    LogInfo(session, L"End RunDbvetterLaunch (failed)");
    return ERROR_INSTALL_FAILURE;
  }
  if (waitResult != WAIT_OBJECT_0) {
    const DWORD error = platform::GetLastError();
    FormatBounded(line, kErrorLineCapacity,
                  L"RunDbvetterLaunch: WaitForSingleObject failed err=%lu", error);
    LogInfo(session, line);
    // A checker whose wait failed would otherwise run on hidden after the action has answered.
    StopChecker(process);
    LogInfo(session, L"End RunDbvetterLaunch (failed)");
    return ERROR_INSTALL_FAILURE;
  }
  DWORD exitCode = kPresetExitCode;
  // Not examined: a failed call leaves the preset 1, which fails the action like any other code.
  platform::GetExitCodeProcess(process->hProcess, &exitCode);
  CloseChecker(process);
  FormatBounded(line, kErrorLineCapacity, L"RunDbvetterLaunch: checker exit=%lu", exitCode);
  LogInfo(session, line);
  return ReportExit(session, exitCode);
}

// The located checker, held since it was judged; the caller releases it whatever happens here.
UINT RunLocatedChecker(MSIHANDLE session, const WCHAR* checkerPath) {
  const DWORD uiLevel = ReadUiLevel(session);
  const bool silent = (uiLevel & kUiLevelMask) == kSilentUiLevel;

  // Writable: CreateProcessW may write into the command line while it starts the process.
  WCHAR commandLine[kCommandLineCapacity] = {};
  if (FAILED(FormatBounded(commandLine, kCommandLineCapacity,
                           L"\"%s\" %s-CAcertificate_has_client_auth", checkerPath,
                           silent ? L"-silent " : L""))) {
    LogInfo(session, L"RunDbvetterLaunch: command line too long");
    return ERROR_INSTALL_FAILURE;
  }

  WCHAR settingsLine[kSettingsLineCapacity] = {};
  FormatBounded(settingsLine, kSettingsLineCapacity,
                L"RunDbvetterLaunch: UILevel=%lu checkerSilent=%s", uiLevel, silent ? L"Y" : L"N");
  LogInfo(session, settingsLine);

  PROCESS_INFORMATION process = {};
  if (!StartChecker(session, checkerPath, commandLine, &process)) {
    return ERROR_INSTALL_FAILURE;
  }
  return AwaitChecker(session, &process);
}

}  // namespace

UINT LaunchChecker(MSIHANDLE session) {
  LogInfo(session, L"Begin RunDbvetterLaunch");
  WCHAR checkerPath[kCheckerPathCapacity] = {};
  HeldChecker held = kNothingHeld;
  if (!LocateChecker(session, checkerPath, &held)) {
    LogInfo(session,
            L"RunDbvetterLaunch: Dbvetter.exe not found (AI_DBVETTER.EXE, AI_PREREQFILES, "
            L"%TEMP%\\{ProductCode}, SOURCEDIR, or OriginalDatabase folder)");
    LogInfo(session, L"End RunDbvetterLaunch");
    return ERROR_INSTALL_FAILURE;
  }
  // Held until CreateProcessW has returned and the checker's own handles are closed, so that the
  // file that starts is the file that was judged.
  const UINT answer = RunLocatedChecker(session, checkerPath);
  ReleaseChecker(&held);
  return answer;
}

extern "C" UINT __stdcall RunDbvetterLaunch(MSIHANDLE session) {
  return LaunchChecker(session);
}
