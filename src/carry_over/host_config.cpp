#include "carry_over/host_config.h"

#include <wchar.h>

#include "carry_over/config_rename.h"
#include "carry_over/uninstall_entry.h"
#include "foundation/bounded_text.h"
#include "foundation/session.h"
#include "platform/platform.h"

namespace {

constexpr DWORD kDirectoryCapacity = 260;
static_assert(kDirectoryCapacity == kInstallLocationCapacity,
              "a registered location fits the directory whole");
constexpr size_t kHostPathCapacity = 260;
constexpr size_t kLogLineCapacity = 768;
static_assert(kLogLineCapacity - 1 <= kLongestLogLine,
              "LogInfo carries every line of these buffers whole");

// OLDPRODUCTS, when it holds one product code.
bool ReadOldProduct(MSIHANDLE session, WCHAR* productCode) {
  const UINT read = ReadProperty(session, L"OLDPRODUCTS", productCode, kProductCodeCapacity);
  return IsPresent(read, productCode);
}

// APPDIR; otherwise the earlier installation's registered location. Answers whether the
// directory is APPDIR.
bool FindInstallDirectory(MSIHANDLE session, WCHAR* directory) {
  WCHAR productCode[kProductCodeCapacity] = {0};

  const UINT directoryRead = ReadProperty(session, L"APPDIR", directory, kDirectoryCapacity);
  if (IsPresent(directoryRead, directory)) {
    return true;
  }
  // A read that did not fit leaves part of the value behind.
  directory[0] = L'\0';
  if (ReadOldProduct(session, productCode)) {
    FindRegisteredLocation(session, productCode, nullptr, directory);
  }
  return false;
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

// Anything at the path counts, a folder included; the rename then says whether it can move.
bool Exists(const WCHAR* path) {
  return platform::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// APPDIR may name another folder than the one the earlier Corvane was installed into (a folder
// the customer chose, the 32-bit Program Files), whose configuration the removal of that product
// would delete. Answers true with registeredConfig naming the configuration found there.
bool FindConfigInRegisteredFolder(MSIHANDLE session, const WCHAR* appDir, WCHAR* registeredConfig) {
  WCHAR productCode[kProductCodeCapacity] = {0};
  WCHAR location[kDirectoryCapacity] = {0};
  WCHAR line[kLogLineCapacity] = {0};

  if (!ReadOldProduct(session, productCode) ||
      !FindRegisteredLocation(session, productCode, appDir, location)) {
    return false;
  }
  if (!BuildConfigPath(location, registeredConfig)) {
    FormatBounded(line, kLogLineCapacity,
                  L"Config path too long in the earlier product's registered folder: %s", location);
    LogInfo(session, line);
    return false;
  }
  if (!Exists(registeredConfig)) {
    FormatBounded(line, kLogLineCapacity,
                  L"Config file not found in the earlier product's registered folder either: %s",
                  registeredConfig);
    LogInfo(session, line);
    return false;
  }
  FormatBounded(line, kLogLineCapacity,
                L"Config file not found in APPDIR; using the earlier product's registered folder: %s",
                location);
  LogInfo(session, line);
  return true;
}

// Answers whether the upgrade may go on: it may, but for a configuration that is there and
// could not be kept, which the removal of the earlier product would then delete.
bool PreserveConfig(MSIHANDLE session) {
  WCHAR directory[kDirectoryCapacity] = {0};
  WCHAR configPath[kHostPathCapacity] = {0};
  WCHAR registeredConfig[kHostPathCapacity] = {0};
  WCHAR line[kLogLineCapacity] = {0};

  const bool fromAppDir = FindInstallDirectory(session, directory);
  if (directory[0] == L'\0') {
    LogInfo(session, L"Could not determine install directory - skipping config preservation");
    return true;
  }
  FormatBounded(line, kLogLineCapacity, L"Install directory: %s", directory);
  LogInfo(session, line);

  if (!BuildConfigPath(directory, configPath)) {
    LogInfo(session, L"Config path too long - skipping config preservation");
    return true;
  }
  if (!Exists(configPath)) {
    if (!fromAppDir || !FindConfigInRegisteredFolder(session, directory, registeredConfig)) {
      FormatBounded(line, kLogLineCapacity, L"Config file not found: %s - nothing to preserve",
                    configPath);
      LogInfo(session, line);
      return true;
    }
    CopyBounded(configPath, kHostPathCapacity, registeredConfig);
  }
  FormatBounded(line, kLogLineCapacity, L"Found config file: %s", configPath);
  LogInfo(session, line);

  if (KeepConfigAsOld(session, configPath)) {
    return true;
  }
  FormatBounded(line, kLogLineCapacity,
                L"Could not keep the configuration %s - stopping the upgrade so that it is not "
                L"lost. Run the installation elevated and close any program that holds the file, "
                L"then try again.",
                configPath);
  LogInfo(session, line);
  return false;
}

}  // namespace

extern "C" UINT __stdcall PreserveHostExeConfig(MSIHANDLE session) {
  LogInfo(session, L"Begin PreserveHostExeConfig");
  const bool goOn = PreserveConfig(session);
  LogInfo(session, L"End PreserveHostExeConfig");
  // Stopping here, before RemoveExistingProducts, leaves the earlier Corvane and its configuration
  // as they were.
  return goOn ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}
