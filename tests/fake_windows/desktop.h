#pragma once
// Top-level windows, the foreground window, the calling thread, and the boxes shown.
#include <windows.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fake {

struct TopLevelWindow {
  HWND handle;
  DWORD processId;
  DWORD threadId;
  // For a top-level window IsWindowVisible follows WS_VISIBLE in the style; the two are kept
  // apart so a window that changes between the two questions can be stated.
  bool visible;
  LONG_PTR style;
};

struct Box {
  HWND owner;
  std::wstring text;
  std::wstring caption;
  UINT style;
};

struct Desktop {
  // In the order EnumWindows lists them.
  std::vector<TopLevelWindow> windows;
  HWND foreground = nullptr;
  DWORD currentThreadId = 0x0C11;
  DWORD currentProcessId = 0x0C10;
  // What the user presses to close a box.
  int boxAnswer = IDOK;
  // Scripted failures: world.failures["SetForegroundWindow"], ["BringWindowToTop"],
  // ["AttachThreadInput"], ["MessageBoxW"] (no box, answer 0).

  // Records of what happened.
  std::vector<HWND> visited;  // each window EnumWindows handed to the callback
  std::vector<Box> boxes;
  std::set<std::pair<DWORD, DWORD>> attachedInputs;  // (attaching thread, target thread)
};

// Window handles for the tests: any distinct non-null values serve.
inline HWND WindowHandle(unsigned id) {
  return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7000 + id));
}

// How the journal names a window ("window#3", "(none)") and records a box.
std::wstring WindowName(HWND window);
std::wstring BoxEntry(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style);

}  // namespace fake
