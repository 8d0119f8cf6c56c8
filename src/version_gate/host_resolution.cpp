#include "version_gate/host_resolution.h"

#include <wchar.h>

#include "foundation/bounded_text.h"
#include "foundation/session.h"
#include "platform/platform.h"

namespace {

constexpr size_t kResolutionMessageCapacity = 768;
static_assert(kResolutionMessageCapacity - 1 <= kLongestLogLine,
              "LogInfo carries every line of these buffers whole");
const WCHAR kServiceName[] = L"Corvane";
const WCHAR kHostFileName[] = L"Corvane.Host.exe";

// The block goes back before the handles, and the service before the database that opened it.
void ReleaseServiceQuery(QUERY_SERVICE_CONFIGW* config, SC_HANDLE service, SC_HANDLE manager) {
  if (config != nullptr) {
    platform::HeapFree(platform::GetProcessHeap(), 0, config);
  }
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
}

// Everything up to the extracted path: opens, queries and releases the service's configuration.
// Found here only means the path was stored whole in the buffer.
HostResolution ReadServiceImagePath(MSIHANDLE session, WCHAR* message, WCHAR* hostPath) {
  const SC_HANDLE manager = platform::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) {
    const DWORD error = platform::GetLastError();
    FormatBounded(message, kResolutionMessageCapacity,
                  L"VerifyCorvaneMinVersion: OpenSCManager failed (%lu)", error);
    LogInfo(session, message);
    return HostResolution::Unreadable;
  }

  const SC_HANDLE service = platform::OpenServiceW(manager, kServiceName, SERVICE_QUERY_CONFIG);
  if (service == nullptr) {
    const DWORD error = platform::GetLastError();
    platform::CloseServiceHandle(manager);
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
      LogInfo(session, L"VerifyCorvaneMinVersion: Corvane service is not installed.");
      return HostResolution::ServiceMissing;
    }
    FormatBounded(message, kResolutionMessageCapacity,
                  L"VerifyCorvaneMinVersion: OpenService failed (%lu)", error);
    LogInfo(session, message);
    return HostResolution::Unreadable;
  }

  // The sizing call fails by design; only its error code and byte count matter.
  DWORD bytesNeeded = 0;
  platform::QueryServiceConfigW(service, nullptr, 0, &bytesNeeded);
  const DWORD sizingError = platform::GetLastError();
  if (sizingError != ERROR_INSUFFICIENT_BUFFER || bytesNeeded == 0) {
    FormatBounded(message, kResolutionMessageCapacity,
                  L"VerifyCorvaneMinVersion: QueryServiceConfig sizing failed (%lu)", sizingError);
    LogInfo(session, message);
    ReleaseServiceQuery(nullptr, service, manager);
    return HostResolution::Unreadable;
  }

  QUERY_SERVICE_CONFIGW* config = static_cast<QUERY_SERVICE_CONFIGW*>(
      platform::HeapAlloc(platform::GetProcessHeap(), 0, bytesNeeded));
  if (config == nullptr) {
    LogInfo(session, L"VerifyCorvaneMinVersion: out of memory for service config.");
    ReleaseServiceQuery(nullptr, service, manager);
    return HostResolution::OutOfMemory;
  }

  // One attempt only: a configuration that grew since the sizing call is a failure too.
  DWORD bytesWritten = bytesNeeded;
  if (!platform::QueryServiceConfigW(service, config, bytesNeeded, &bytesWritten)) {
    const DWORD error = platform::GetLastError();
    FormatBounded(message, kResolutionMessageCapacity,
                  L"VerifyCorvaneMinVersion: QueryServiceConfig failed (%lu)", error);
    LogInfo(session, message);
    ReleaseServiceQuery(config, service, manager);
    return HostResolution::Unreadable;
  }

  const WCHAR* commandLine = config->lpBinaryPathName;
  if (commandLine == nullptr || commandLine[0] == L'\0') {
    LogInfo(session, L"VerifyCorvaneMinVersion: service has empty binary path.");
    ReleaseServiceQuery(config, service, manager);
    return HostResolution::Unreadable;
  }

  FormatBounded(message, kResolutionMessageCapacity,
                L"VerifyCorvaneMinVersion: service image path: %s", commandLine);
  LogInfo(session, message);

  if (!ParseImagePath(commandLine, hostPath)) {
    LogInfo(session, L"VerifyCorvaneMinVersion: could not parse service image path.");
    ReleaseServiceQuery(config, service, manager);
    return HostResolution::Unreadable;
  }

  // The command line lives in the block: from here on only the caller's copy is used.
  ReleaseServiceQuery(config, service, manager);
  return HostResolution::Found;
}

// Only the backslash separates: a forward slash stays part of the name.
bool IsHostFileName(const WCHAR* path) {
  const WCHAR* lastBackslash = wcsrchr(path, L'\\');
  const WCHAR* fileName = lastBackslash != nullptr ? lastBackslash + 1 : path;
  return _wcsicmp(fileName, kHostFileName) == 0;
}

}  // namespace

HostResolution ResolveServiceHost(MSIHANDLE session, WCHAR* hostPath) {
  WCHAR message[kResolutionMessageCapacity] = {};

  const HostResolution read = ReadServiceImagePath(session, message, hostPath);
  if (read != HostResolution::Found) {
    return read;
  }

  if (!IsHostFileName(hostPath)) {
    FormatBounded(message, kResolutionMessageCapacity,
                  L"VerifyCorvaneMinVersion: service path is not Corvane.Host.exe: %s", hostPath);
    LogInfo(session, message);
    return HostResolution::Unreadable;
  }

  // The path is taken literally: no environment expansion, no making a relative path absolute.
  // Whatever exists there passes, a folder too; the version read decides the rest.
  if (platform::GetFileAttributesW(hostPath) == INVALID_FILE_ATTRIBUTES) {
    FormatBounded(message, kResolutionMessageCapacity,
                  L"VerifyCorvaneMinVersion: host exe missing at service path: %s", hostPath);
    LogInfo(session, message);
    return HostResolution::Unreadable;
  }

  FormatBounded(message, kResolutionMessageCapacity,
                L"VerifyCorvaneMinVersion: using host exe from service: %s", hostPath);
  LogInfo(session, message);
  return HostResolution::Found;
}
