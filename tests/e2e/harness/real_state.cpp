#include "harness/real_state.h"

#include <shellapi.h>

namespace e2e {

namespace {

const wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

bool SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
  if (value.empty()) return true;
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) ==
         ERROR_SUCCESS;
}

void RemoveTree(const std::wstring& path) {
  SHFILEOPSTRUCTW remove = {};
  const std::wstring from = path + L'\0';  // the list ends with a second terminator
  remove.wFunc = FO_DELETE;
  remove.pFrom = from.c_str();
  remove.fFlags = FOF_NO_UI;
  SHFileOperationW(&remove);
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
  // Demand start: the scenarios only read the configuration, nothing ever runs the program.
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

std::wstring UninstallValue(const std::wstring& productCode, REGSAM view, const std::wstring& name) {
  HKEY key = nullptr;
  const std::wstring path = std::wstring(kUninstallRoot) + productCode;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
    return std::wstring();
  }
  WCHAR value[1024] = {};
  DWORD bytes = sizeof value - sizeof(WCHAR);
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(value) : std::wstring();
}

std::string ReadFileBytes(const std::wstring& path, bool* found) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (found != nullptr) *found = file != INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char chunk[4096];
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
  CloseHandle(file);
  return bytes;
}

bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

ScopedHeldOpen::ScopedHeldOpen(const std::wstring& path)
    : file_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}

ScopedHeldOpen::~ScopedHeldOpen() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

ScopedFolder::ScopedFolder(const std::wstring& name) {
  WCHAR temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  path_ = std::wstring(temp) + name;
  RemoveTree(path_);  // what an interrupted run may have left
  CreateDirectoryW(path_.c_str(), nullptr);
}

ScopedFolder::~ScopedFolder() {
  RemoveTree(path_);
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

bool ScopedFolder::Write(const std::wstring& fileName, const std::string& bytes) const {
  return WriteFileBytes(PathOf(fileName), bytes);
}

std::string ScopedFolder::Read(const std::wstring& fileName, bool* found) const {
  return ReadFileBytes(PathOf(fileName), found);
}

bool ScopedFolder::Exists(const std::wstring& fileName) const {
  return PathExists(PathOf(fileName));
}

bool ScopedFolder::CopyIn(const std::wstring& sourcePath, const std::wstring& fileName) const {
  return CopyFileW(sourcePath.c_str(), PathOf(fileName).c_str(), FALSE) != FALSE;
}

}  // namespace e2e
