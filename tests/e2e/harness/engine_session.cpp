#include "harness/engine_session.h"

#include <msiquery.h>

namespace e2e {

namespace {

std::vector<std::wstring>* capturedLines = nullptr;

// Informational messages only; the engine's own framing lines are left out, so that a scenario
// sees exactly what the action logged.
int WINAPI CaptureInfo(LPVOID /*context*/, UINT messageType, LPCWSTR message) {
  if ((messageType & 0xFF000000u) != INSTALLMESSAGE_INFO || message == nullptr || capturedLines == nullptr) {
    return 0;
  }
  const std::wstring line(message);
  if (line.rfind(L"Action start ", 0) == 0 || line.rfind(L"Action ended ", 0) == 0 ||
      line.rfind(L"=== Logging", 0) == 0) {
    return 0;
  }
  capturedLines->push_back(line);
  return 0;
}

std::wstring FolderOfThisProgram() {
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

}  // namespace

std::wstring ArtifactPath(const std::wstring& fileName) {
  return FolderOfThisProgram() + fileName;
}

EngineSession::EngineSession(const std::wstring& packagePath) {
  MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  MsiSetExternalUIW(CaptureInfo, INSTALLLOGMODE_INFO, nullptr);
  openResult_ = MsiOpenPackageExW(packagePath.c_str(), MSIOPENPACKAGEFLAGS_IGNOREMACHINESTATE, &handle_);
}

EngineSession::~EngineSession() {
  if (library_ != nullptr) FreeLibrary(library_);
  if (handle_ != 0) MsiCloseHandle(handle_);
  MsiSetExternalUIW(nullptr, 0, nullptr);
}

void EngineSession::SetProperty(const std::wstring& name, const std::wstring& value) {
  MsiSetPropertyW(handle_, name.c_str(), value.c_str());
}

std::wstring EngineSession::Property(const std::wstring& name) const {
  DWORD count = 0;
  WCHAR probe[1] = {};
  MsiGetPropertyW(handle_, name.c_str(), probe, &count);
  std::wstring value(count + 1, L'\0');
  count += 1;
  MsiGetPropertyW(handle_, name.c_str(), &value[0], &count);
  value.resize(count);
  return value;
}

ActionOutcome EngineSession::DoAction(const std::wstring& action) {
  ActionOutcome outcome{ERROR_INVALID_HANDLE, {}};
  capturedLines = &outcome.lines;
  outcome.answer = MsiDoActionW(handle_, action.c_str());
  capturedLines = nullptr;
  return outcome;
}

ActionOutcome EngineSession::CallExport(const char* exportName) {
  ActionOutcome outcome{ERROR_PROC_NOT_FOUND, {}};
  if (library_ == nullptr) {
    library_ = LoadLibraryW(ArtifactPath(L"CorvaneNativeCA.dll").c_str());
  }
  using CustomAction = UINT(WINAPI*)(MSIHANDLE);
  const FARPROC address = library_ != nullptr ? GetProcAddress(library_, exportName) : nullptr;
  // Through void(*)(), which converts to any function type without a cast warning.
  const CustomAction action = reinterpret_cast<CustomAction>(reinterpret_cast<void (*)()>(address));
  if (action == nullptr) {
    return outcome;
  }
  capturedLines = &outcome.lines;
  outcome.answer = action(handle_);
  capturedLines = nullptr;
  return outcome;
}

}  // namespace e2e
