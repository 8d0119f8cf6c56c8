#pragma once
// What the DLL asked of user32 for its box: its imports of MessageBoxW, SetForegroundWindow and
// BringWindowToTop are pointed at recorders that forward every call to the real one, so the box
// still shows and comes forward, and what the DLL gave each call can be compared with what the box
// itself reports.
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace e2e {

struct BoxCall {
  std::string function;  // "MessageBoxW", "SetForegroundWindow" or "BringWindowToTop"
  HWND window;           // the box's owner, or the window brought forward
  UINT style;            // the box's style; 0 for the other two
};

inline bool operator==(const BoxCall& left, const BoxCall& right) {
  return left.function == right.function && left.window == right.window && left.style == right.style;
}

inline void PrintTo(const BoxCall& call, std::ostream* out) {
  *out << call.function << "(" << call.window << ", 0x" << std::hex << call.style << std::dec << ")";
}

class BoxCalls {
 public:
  // The DLL is loaded here and stays loaded while the recorder lives; a later LoadLibraryW of the
  // same path gets the same, recorded module.
  explicit BoxCalls(const wchar_t* dllPath);
  ~BoxCalls();
  BoxCalls(const BoxCalls&) = delete;
  BoxCalls& operator=(const BoxCalls&) = delete;

  // Every one of the three imports is recorded.
  bool Hooked() const;
  // In the order the DLL made them.
  std::vector<BoxCall> Calls() const;

 private:
  static constexpr int kHookCount = 3;
  HMODULE module_ = nullptr;
  void** slots_[kHookCount] = {};
  void* originals_[kHookCount] = {};
};

}  // namespace e2e
