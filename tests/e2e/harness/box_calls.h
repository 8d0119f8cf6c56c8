#pragma once
// What the DLL passed to MessageBoxW: its import of MessageBoxW is pointed at a recorder that
// forwards every call to the real one, so the box still shows and the owner and style given to
// it can be compared with what the box itself reports.
#include <windows.h>

#include <vector>

namespace e2e {

struct BoxCall {
  HWND owner;
  UINT style;
};

class BoxCalls {
 public:
  // The DLL is loaded here and stays loaded while the recorder lives; a later LoadLibraryW of the
  // same path gets the same, recorded module.
  explicit BoxCalls(const wchar_t* dllPath);
  ~BoxCalls();
  BoxCalls(const BoxCalls&) = delete;
  BoxCalls& operator=(const BoxCalls&) = delete;

  bool Hooked() const { return slot_ != nullptr; }
  std::vector<BoxCall> Calls() const;

 private:
  HMODULE module_ = nullptr;
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

}  // namespace e2e
