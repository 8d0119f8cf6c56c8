#include "harness/engine_session.h"

#include <msiquery.h>

#include "harness/action_server_watch.h"
#include "harness/box_watcher.h"
#include "harness/message_capture.h"
#include "harness/program_deadline.h"

namespace e2e {

namespace {

std::vector<std::wstring> WithoutEngineFraming(const std::vector<std::wstring>& lines) {
  std::vector<std::wstring> kept;
  for (const std::wstring& line : lines) {
    if (!IsEngineFramingLine(line)) kept.push_back(line);
  }
  return kept;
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

std::string ArtifactTestName(const wchar_t* fileName) {
  std::string name;
  for (const wchar_t* letter = fileName; *letter != L'\0' && *letter != L'.'; ++letter) {
    if ((*letter >= L'A' && *letter <= L'Z') || (*letter >= L'a' && *letter <= L'z') ||
        (*letter >= L'0' && *letter <= L'9')) {
      name += static_cast<char>(*letter);
    }
  }
  return name;
}

EngineSession::EngineSession(const std::wstring& packagePath) {
  BeginCapture(&engineLines_);
  const Waiting waiting(L"MsiOpenPackageExW of " + packagePath);
  openResult_ = MsiOpenPackageExW(packagePath.c_str(), MSIOPENPACKAGEFLAGS_IGNOREMACHINESTATE, &handle_);
}

EngineSession::~EngineSession() {
  if (library_ != nullptr) FreeLibrary(library_);
  if (handle_ != 0) MsiCloseHandle(handle_);
  EndCapture();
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

std::vector<std::wstring> EngineSession::TakeLines() {
  const std::vector<std::wstring> lines = WithoutEngineFraming(engineLines_);
  engineLines_.clear();
  return lines;
}

ActionOutcome EngineSession::DoAction(const std::wstring& action) {
  ActionOutcome outcome{ERROR_INVALID_HANDLE, {}};
  engineLines_.clear();
  const ActionServerWatch server;  // a session is not tried again: its test fails, with the watch's line
  {
    const Waiting waiting(L"MsiDoActionW of " + action + L" in a session of its own");
    outcome.answer = MsiDoActionW(handle_, action.c_str());
  }
  outcome.lines = WithoutEngineFraming(engineLines_);
  ExpectNoUnexpectedBox();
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
  engineLines_.clear();
  {
    const std::string name(exportName);
    const Waiting waiting(L"the export " + std::wstring(name.begin(), name.end()) + L", called with a session's handle");
    outcome.answer = action(handle_);
  }
  outcome.lines = WithoutEngineFraming(engineLines_);
  ExpectNoUnexpectedBox();
  return outcome;
}

}  // namespace e2e
