#pragma once
// The Service Control Manager: registered services and their configured command lines.
#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace fake {

struct ServiceEntry {
  // The configured command line; none gives a record whose lpBinaryPathName is null.
  std::optional<std::wstring> binaryPath;
  std::wstring displayName = L"Service";
  std::wstring startName = L"LocalSystem";
  // When set, the command line changes to this right after the first sizing query, as when the
  // service is reconfigured between the two calls: the reading call then needs more room.
  std::optional<std::wstring> binaryPathAfterSizing;
};

struct Services {
  // By service name; looked up without regard to case, as the service manager does.
  std::map<std::wstring, ServiceEntry> entries;

  // Scripted failure points beyond world.failures["OpenSCManagerW"] / ["OpenServiceW"]:
  //   world.failures["QueryServiceConfigW sizing"]  the sizing call leaves that code, count untouched
  //   world.failures["QueryServiceConfigW reading"] a call with a buffer fails with that code
  // A sizing call that reports ERROR_INSUFFICIENT_BUFFER but a byte count of 0.
  bool sizingReportsNoBytes = false;

  // Open service handles: id -> service name and the access granted.
  std::map<std::uintptr_t, std::wstring> openServices;
  std::map<std::uintptr_t, DWORD> grantedAccess;
};

// The size the reading call needs for a service: the record followed by its strings.
DWORD ServiceConfigBytes(const ServiceEntry& entry);

}  // namespace fake
