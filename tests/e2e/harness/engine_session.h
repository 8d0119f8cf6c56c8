#pragma once
// A session of the real installer engine on a package built by wixl, with every informational
// line it emits captured. An action can be run two ways: by the engine from the package's
// CustomAction table (MsiDoActionW, as in an installation), or by calling the DLL's export with
// this session's handle, which gives the export's exact answer (the engine maps any failure code
// of a custom action to ERROR_INSTALL_FAILURE).
#include <windows.h>
#include <msi.h>

#include <string>
#include <vector>

namespace e2e {

// A file that the build put into the end-to-end folder (packages, the DLL, fixture programs).
std::wstring ArtifactPath(const std::wstring& fileName);
// Such a file's name without its extension and with letters and digits only: the name of a test
// run on it.
std::string ArtifactTestName(const wchar_t* fileName);

struct ActionOutcome {
  UINT answer;
  std::vector<std::wstring> lines;  // the action's informational lines, in order
};

class EngineSession {
 public:
  explicit EngineSession(const std::wstring& packagePath = ArtifactPath(L"CorvaneMongoDBUpgrade.msi"));
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // The MsiOpenPackageExW result; 0 when the session is usable.
  UINT OpenResult() const { return openResult_; }
  MSIHANDLE Handle() const { return handle_; }

  void SetProperty(const std::wstring& name, const std::wstring& value);
  std::wstring Property(const std::wstring& name) const;

  ActionOutcome DoAction(const std::wstring& action);
  ActionOutcome CallExport(const char* exportName);

  // The informational lines the engine logged since the last call that took them, for code that
  // logs on this session's handle directly.
  std::vector<std::wstring> TakeLines();

 private:
  MSIHANDLE handle_ = 0;
  UINT openResult_ = ERROR_INVALID_HANDLE;
  HMODULE library_ = nullptr;
  std::vector<std::wstring> engineLines_;
};

}  // namespace e2e
