#include "harness/real_state.h"

#include <shellapi.h>

#include <vector>

namespace e2e {

namespace {

const wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

bool SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
  if (value.empty()) return true;
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) ==
         ERROR_SUCCESS;
}

}  // namespace

void DeleteServiceIfPresent(const std::wstring& name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return;
  SC_HANDLE service = OpenServiceW(manager, name.c_str(), DELETE);
  if (service != nullptr) {
    DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

ScopedService::ScopedService(const std::wstring& name, const std::wstring& commandLine) : name_(name) {
  DeleteServiceIfPresent(name);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return;
  // Demand start: the scenario only reads the configuration, nothing ever runs the program.
  SC_HANDLE service = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                     SERVICE_ERROR_IGNORE, commandLine.c_str(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
  created_ = service != nullptr;
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

ScopedService::~ScopedService() {
  DeleteServiceIfPresent(name_);
}

ScopedUninstallKey::ScopedUninstallKey(const std::wstring& productCode, REGSAM view,
                                       const std::wstring& displayVersion,
                                       const std::wstring& installLocation)
    : path_(std::wstring(kUninstallRoot) + productCode), view_(view) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  written_ = SetText(key, L"DisplayVersion", displayVersion) &&
             SetText(key, L"InstallLocation", installLocation);
  RegCloseKey(key);
}

ScopedUninstallKey::~ScopedUninstallKey() {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), view_, 0);
}

ScopedFolder::ScopedFolder(const std::wstring& name) {
  WCHAR temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  path_ = std::wstring(temp) + name;
  // A folder left by an interrupted run is emptied first.
  SHFILEOPSTRUCTW remove = {};
  std::wstring from = path_ + L'\0';
  remove.wFunc = FO_DELETE;
  remove.pFrom = from.c_str();
  remove.fFlags = FOF_NO_UI;
  SHFileOperationW(&remove);
  CreateDirectoryW(path_.c_str(), nullptr);
}

ScopedFolder::~ScopedFolder() {
  SHFILEOPSTRUCTW remove = {};
  std::wstring from = path_ + L'\0';
  remove.wFunc = FO_DELETE;
  remove.pFrom = from.c_str();
  remove.fFlags = FOF_NO_UI;
  SHFileOperationW(&remove);
}

bool ScopedFolder::Write(const std::wstring& fileName, const std::string& bytes) const {
  HANDLE file = CreateFileW(PathOf(fileName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

std::string ScopedFolder::Read(const std::wstring& fileName, bool* found) const {
  HANDLE file = CreateFileW(PathOf(fileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (found != nullptr) *found = file != INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char chunk[4096];
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
  CloseHandle(file);
  return bytes;
}

bool ScopedFolder::Exists(const std::wstring& fileName) const {
  return GetFileAttributesW(PathOf(fileName).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ScopedFolder::CopyIn(const std::wstring& sourcePath, const std::wstring& fileName) const {
  return CopyFileW(sourcePath.c_str(), PathOf(fileName).c_str(), FALSE) != FALSE;
}

}  // namespace e2e
