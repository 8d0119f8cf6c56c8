#include "carry_over/host_config.h"

#include <wchar.h>

#include "carry_over/uninstall_entry.h"
#include "foundation/bounded_text.h"
#include "foundation/session.h"
#include "platform/platform.h"

namespace {

constexpr DWORD kDirectoryCapacity = 260;
constexpr size_t kHostPathCapacity = 260;
constexpr size_t kLogLineCapacity = 512;
static_assert(kLogLineCapacity - 1 <= kLongestLogLine,
              "LogInfo carries every line of these buffers whole");

// APPDIR first; otherwise the earlier installation's registered location, the 64-bit view first
// and the 32-bit view only when the 64-bit one gave none. Versions are not compared here.
void FindInstallDirectory(MSIHANDLE session, WCHAR* directory) {
  WCHAR productCode[kProductCodeCapacity] = {0};
  UninstallEntry entry64 = {{0}, {0}};
  UninstallEntry entry32 = {{0}, {0}};

  const UINT directoryRead = ReadProperty(session, L"APPDIR", directory, kDirectoryCapacity);
  if (IsPresent(directoryRead, directory)) {
    return;
  }
  // A read that did not fit leaves part of the value behind.
  directory[0] = L'\0';
  const UINT productRead =
      ReadProperty(session, L"OLDPRODUCTS", productCode, kProductCodeCapacity);
  if (!IsPresent(productRead, productCode)) {
    return;
  }
  if (ProbeUninstallEntry(session, productCode, KEY_WOW64_64KEY, &entry64) &&
      entry64.InstallLocation[0] != L'\0') {
    CopyBounded(directory, kDirectoryCapacity, entry64.InstallLocation);
    return;
  }
  if (ProbeUninstallEntry(session, productCode, KEY_WOW64_32KEY, &entry32) &&
      entry32.InstallLocation[0] != L'\0') {
    CopyBounded(directory, kDirectoryCapacity, entry32.InstallLocation);
  }
}

// The configuration path: the directory, one backslash unless it already ends with one, and the
// file name. Answers false when the path did not fit.
bool BuildConfigPath(const WCHAR* directory, WCHAR* configPath) {
  TextStatus status = CopyBounded(configPath, kHostPathCapacity, directory);
  const size_t length = wcslen(configPath);
  if (status == S_OK && (length == 0 || configPath[length - 1] != L'\\')) {
    status = AppendBounded(configPath, kHostPathCapacity, L"\\");
  }
  if (status == S_OK) {
    status = AppendBounded(configPath, kHostPathCapacity, L"Corvane.Host.exe.config");
  }
  return status == S_OK;
}

void PreserveConfig(MSIHANDLE session) {
  WCHAR directory[kDirectoryCapacity] = {0};
  WCHAR configPath[kHostPathCapacity] = {0};
  WCHAR newPath[kHostPathCapacity] = {0};
  WCHAR line[kLogLineCapacity] = {0};

  FindInstallDirectory(session, directory);
  if (directory[0] == L'\0') {
    LogInfo(session, L"Could not determine install directory - skipping config preservation");
    return;
  }
  FormatBounded(line, kLogLineCapacity, L"Install directory: %s", directory);
  LogInfo(session, line);

  // A cut path names another file, which the replacing rename would overwrite.
  if (!BuildConfigPath(directory, configPath)) {
    LogInfo(session, L"Config path too long - skipping config preservation");
    return;
  }
  // Anything at the path counts, a folder included; the rename then says whether it can move.
  if (platform::GetFileAttributesW(configPath) == INVALID_FILE_ATTRIBUTES) {
    FormatBounded(line, kLogLineCapacity, L"Config file not found: %s - nothing to preserve",
                  configPath);
    LogInfo(session, line);
    return;
  }
  FormatBounded(line, kLogLineCapacity, L"Found config file: %s", configPath);
  LogInfo(session, line);

  TextStatus status = CopyBounded(newPath, kHostPathCapacity, configPath);
  if (status == S_OK) {
    status = AppendBounded(newPath, kHostPathCapacity, L".old");
  }
  if (status != S_OK) {
    LogInfo(session, L"Config path too long - skipping config preservation");
    return;
  }
  if (platform::MoveFileExW(configPath, newPath, MOVEFILE_REPLACE_EXISTING)) {
    FormatBounded(line, kLogLineCapacity, L"Renamed config to: %s", newPath);
  } else {
    FormatBounded(line, kLogLineCapacity, L"Failed to rename config file (error %d)",
                  static_cast<int>(platform::GetLastError()));
  }
  LogInfo(session, line);
}

}  // namespace

extern "C" UINT __stdcall PreserveHostExeConfig(MSIHANDLE session) {
  LogInfo(session, L"Begin PreserveHostExeConfig");
  PreserveConfig(session);
  LogInfo(session, L"End PreserveHostExeConfig");
  // The upgrade never stops here: a configuration left in place is only logged.
  return ERROR_SUCCESS;
}
