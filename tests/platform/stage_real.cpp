// The real side: a scratch folder under the temporary folder, a scratch key in both registry views
// and a scratch service, all named for this process and taken away after each case.
#include "platform/stage.h"

#include <gtest/gtest.h>
#include <aclapi.h>
#include <msiquery.h>
#include <sddl.h>

#include "harness/engine_session.h"
#include "harness/message_capture.h"

namespace stage {

namespace {

const wchar_t kWindowClass[] = L"CorvaneContractWindow";

struct Arranged {
  std::wstring root;
  std::wstring previousFolder;
  bool tempChanged = false;
  bool tempWasSet = false;
  std::wstring previousTemp;
  std::vector<std::wstring> services;
  std::vector<HWND> windows;
  std::vector<HMODULE> modules;
  MSIHANDLE session = 0;
  std::vector<std::wstring> lines;
  bool impersonating = false;
};

Arranged& Now() {
  static Arranged arranged;
  return arranged;
}

std::wstring Suffix() { return std::to_wstring(GetCurrentProcessId()); }

// Paths of any length: the \\?\ form lifts the 260-character limit for the arranging calls.
std::wstring Long(const std::wstring& path) { return L"\\\\?\\" + path; }

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW(Long(path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      SetFileAttributesW(Long(child).c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(child);
      } else {
        DeleteFileW(Long(child).c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(Long(path).c_str());
}

void DeleteService(const std::wstring& name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return;
  SC_HANDLE service = OpenServiceW(manager, name.c_str(), DELETE);
  if (service != nullptr) {
    ::DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

void DeleteKeys() {
  for (REGSAM view : {static_cast<REGSAM>(KEY_WOW64_64KEY), static_cast<REGSAM>(KEY_WOW64_32KEY)}) {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Key().c_str(), view, 0);
  }
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

Side ThisSide() { return Side::Real; }

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void Begin() {
  Arranged& now = Now();
  now = Arranged();
  WCHAR temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  now.root = std::wstring(temp) + L"corvane-contract-" + Suffix();
  RemoveTree(now.root);
  CreateDirectoryW(now.root.c_str(), nullptr);
  WCHAR folder[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH + 1, folder);
  now.previousFolder = folder;
  DeleteKeys();
}

std::vector<std::string> End() {
  Arranged& now = Now();
  if (now.session != 0) {
    e2e::EndCapture();
    MsiCloseHandle(now.session);
  }
  if (now.impersonating) RevertToSelf();
  for (HWND window : now.windows) DestroyWindow(window);
  for (HMODULE module : now.modules) FreeLibrary(module);
  for (const std::wstring& service : now.services) DeleteService(service);
  DeleteKeys();
  if (now.tempChanged) {
    SetEnvironmentVariableW(L"TMP", now.tempWasSet ? now.previousTemp.c_str() : nullptr);
  }
  SetCurrentDirectoryW(now.previousFolder.c_str());
  RemoveTree(now.root);
  now = Arranged();
  return {};
}

std::wstring Root() { return Now().root; }

void File(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot arrange a file";
    return;
  }
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

void Folder(const std::wstring& path) {
  if (!CreateDirectoryW(Long(path).c_str(), nullptr)) ADD_FAILURE() << "cannot arrange a folder";
}

void ReadOnly(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(Long(path).c_str());
  SetFileAttributesW(Long(path).c_str(), attributes | FILE_ATTRIBUTE_READONLY);
}

std::string FileBytes(const std::wstring& path, bool* found) {
  *found = false;
  HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char chunk[4096];
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0) bytes.append(chunk, read);
  CloseHandle(file);
  *found = true;
  return bytes;
}

void CurrentFolder(const std::wstring& path) {
  if (!SetCurrentDirectoryW(path.c_str())) ADD_FAILURE() << "cannot change the current folder";
}

void TempVariable(const std::wstring& value) {
  Arranged& now = Now();
  if (!now.tempChanged) {
    WCHAR previous[32767] = {};
    now.tempWasSet = GetEnvironmentVariableW(L"TMP", previous, 32767) != 0;
    now.previousTemp = previous;
    now.tempChanged = true;
  }
  SetEnvironmentVariableW(L"TMP", value.c_str());
}

// Made by link_fixtures.sh under Wine; on Windows made here if missing, which needs the right to
// make symbolic links (developer mode or an administrator).
Links SymbolicLinks() {
  WCHAR temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring base = std::wstring(temp) + L"corvane-contract-links";
  const Links links{base + L"\\target", base + L"\\target\\target.txt", base + L"\\folder-link",
                    base + L"\\file-link"};
  if (GetFileAttributesW(links.folderLink.c_str()) == INVALID_FILE_ATTRIBUTES && !UnderWine()) {
    CreateDirectoryW(base.c_str(), nullptr);
    CreateDirectoryW(links.folder.c_str(), nullptr);
    File(links.file, "target");
    CreateSymbolicLinkW(links.folderLink.c_str(), L"target", SYMBOLIC_LINK_FLAG_DIRECTORY |
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    CreateSymbolicLinkW(links.fileLink.c_str(), L"target\\target.txt",
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  }
  for (const std::wstring& link : {links.folderLink, links.fileLink}) {
    if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
      ADD_FAILURE() << "no symbolic link at " << std::string(link.begin(), link.end())
                    << " (under Wine made from the Linux side by tests/platform/link_fixtures.sh "
                       "through CTest's e2e.platform)";
    }
  }
  return links;
}

std::wstring ShortName(const std::wstring& folder) {
  WCHAR shortName[MAX_PATH + 1] = {};
  const DWORD length = GetShortPathNameW(folder.c_str(), shortName, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH || _wcsicmp(shortName, folder.c_str()) == 0) {
    ADD_FAILURE() << "the volume gives the folder no 8.3 name";
  }
  return shortName;
}

void Owner(const std::wstring& path, const std::wstring& sid) {
  PSID owner = nullptr;
  if (!ConvertStringSidToSidW(sid.c_str(), &owner)) {
    ADD_FAILURE() << "no SID: " << std::string(sid.begin(), sid.end());
    return;
  }
  const DWORD set = SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                                          nullptr);
  if (set != ERROR_SUCCESS) ADD_FAILURE() << "cannot set an owner: " << set;
  LocalFree(owner);
}

void Dacl(const std::wstring& path, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    ADD_FAILURE() << "no SDDL: " << std::string(sddl.begin(), sddl.end());
    return;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  const DWORD set = SetNamedSecurityInfoW(
      const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
      nullptr);
  if (set != ERROR_SUCCESS) ADD_FAILURE() << "cannot set a DACL: " << set;
  LocalFree(descriptor);
}

void ImpersonatingSelf() {
  if (!ImpersonateSelf(SecurityImpersonation)) {
    ADD_FAILURE() << "cannot impersonate: " << GetLastError();
    return;
  }
  Now().impersonating = true;
}

void Program(const std::wstring& path, Version version) {
  const wchar_t* fixture = version == Version::BelowMinimum ? L"host_below_minimum.exe"
                           : version == Version::AtMinimum  ? L"host_at_minimum.exe"
                                                          : L"host_unversioned.exe";
  if (!CopyFileW(e2e::ArtifactPath(fixture).c_str(), Long(path).c_str(), FALSE)) {
    ADD_FAILURE() << "cannot arrange a program";
  }
}

void HangingProgram(const std::wstring& path) {
  if (!CopyFileW(e2e::ArtifactPath(L"dbvetter_standin.exe").c_str(), Long(path).c_str(), FALSE)) {
    ADD_FAILURE() << "cannot arrange a program";
  }
  File(path + L".behaviour", "hang");
}

std::wstring Service(const std::wstring& commandLine) {
  const std::wstring name = L"CorvaneContract" + Suffix();
  DeleteService(name);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = manager == nullptr
                          ? nullptr
                          : CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                           SERVICE_ERROR_IGNORE, commandLine.c_str(), nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
  if (service == nullptr) {
    ADD_FAILURE() << "cannot arrange a service";
  } else {
    CloseServiceHandle(service);
  }
  if (manager != nullptr) CloseServiceHandle(manager);
  Now().services.push_back(name);
  return name;
}

std::wstring Key() { return L"SOFTWARE\\CorvaneContract" + Suffix(); }

void Value(REGSAM view, const std::wstring& name, DWORD type, const std::string& bytes) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Key().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot arrange a key";
    return;
  }
  // A unit that is not zero follows the bytes: given a text whose count leaves out a terminator
  // that is there, the system stores the terminator too (Wine does so, as NT does).
  const std::string followed = bytes + std::string(sizeof(WCHAR), '\x7F');
  if (RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(followed.data()),
                     static_cast<DWORD>(bytes.size())) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot arrange a value";
  }
  RegCloseKey(key);
}

HWND VisibleWindow() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassW(&windowClass);  // already registered by an earlier case: that one serves
  const HWND window = CreateWindowExW(0, kWindowClass, L"Corvane contract", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      0, 0, 200, 100, nullptr, nullptr, GetModuleHandleW(nullptr),
                                      nullptr);
  if (window == nullptr) ADD_FAILURE() << "cannot arrange a window";
  Now().windows.push_back(window);
  return window;
}

MSIHANDLE Session() {
  Arranged& now = Now();
  if (now.session == 0) {
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    e2e::BeginCapture(&now.lines);
    const UINT opened = MsiOpenPackageExW(e2e::ArtifactPath(L"CorvaneMongoDBUpgrade.msi").c_str(),
                                          MSIOPENPACKAGEFLAGS_IGNOREMACHINESTATE, &now.session);
    if (opened != ERROR_SUCCESS) ADD_FAILURE() << "cannot open a session: " << opened;
    now.lines.clear();
  }
  return now.session;
}

std::vector<std::wstring> LoggedLines() {
  std::vector<std::wstring> lines;
  for (const std::wstring& line : Now().lines) {
    if (!e2e::IsEngineFramingLine(line)) lines.push_back(line);
  }
  return lines;
}

HMODULE LoadedModule(Tls tls) {
  const wchar_t* name = tls == Tls::Static ? L"static_tls_module.dll" : L"CorvaneNativeCA.dll";
  const HMODULE module = LoadLibraryW(e2e::ArtifactPath(name).c_str());
  if (module != nullptr) Now().modules.push_back(module);
  return module;
}

}  // namespace stage
