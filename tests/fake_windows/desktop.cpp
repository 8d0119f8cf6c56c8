// Top-level windows, the foreground and boxes. Every foreground call and every box is journaled,
// so their order against the log lines can be read back.
#include "fake_windows/world.h"
#include "platform/platform.h"

namespace fake {

namespace {

TopLevelWindow* FindTopLevel(World& world, HWND handle) {
  for (TopLevelWindow& window : world.desktop.windows) {
    if (window.handle == handle) {
      return &window;
    }
  }
  return nullptr;
}

}  // namespace

std::wstring WindowName(HWND window) {
  if (window == nullptr) {
    return L"(none)";
  }
  return L"window#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(window) - 0x7000);
}

std::wstring BoxEntry(HWND owner, const std::wstring& text, const std::wstring& caption,
                      UINT style) {
  const wchar_t digits[] = L"0123456789ABCDEF";
  std::wstring hex;
  do {
    hex.insert(hex.begin(), digits[style % 16]);
    style /= 16;
  } while (style != 0);
  return L"box owner=" + WindowName(owner) + L" style=0x" + hex + L" caption=" + caption +
         L" text=" + text;
}

}  // namespace fake

namespace platform {

using fake::TheWorld;

// Calls the test once per window in order, until it answers FALSE; that answer is passed on.
BOOL EnumWindows(WNDENUMPROC windowTest, LPARAM context) {
  fake::World& world = TheWorld();
  world.Record(L"EnumWindows");
  // A copy: the callback may not change the list under the loop.
  const std::vector<fake::TopLevelWindow> windows = world.desktop.windows;
  for (const fake::TopLevelWindow& window : windows) {
    world.desktop.visited.push_back(window.handle);
    if (!windowTest(window.handle, context)) {
      return FALSE;
    }
  }
  return TRUE;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  fake::World& world = TheWorld();
  const fake::TopLevelWindow* found = fake::FindTopLevel(world, window);
  if (found == nullptr) {
    world.lastError = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  if (processId != nullptr) {
    *processId = found->processId;
  }
  return found->threadId;
}

BOOL IsWindowVisible(HWND window) {
  const fake::TopLevelWindow* found = fake::FindTopLevel(TheWorld(), window);
  return found != nullptr && found->visible ? TRUE : FALSE;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  fake::World& world = TheWorld();
  const fake::TopLevelWindow* found = fake::FindTopLevel(world, window);
  if (found == nullptr) {
    world.lastError = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  if (index != GWL_STYLE) {
    world.lastError = ERROR_INVALID_INDEX;
    return 0;
  }
  return found->style;
}

BOOL AllowSetForegroundWindow(DWORD processId) {
  TheWorld().Record(L"AllowSetForegroundWindow " + std::to_wstring(processId));
  return TRUE;
}

HWND GetForegroundWindow() {
  fake::World& world = TheWorld();
  world.Record(L"GetForegroundWindow");
  return world.desktop.foreground;
}

DWORD GetCurrentThreadId() {
  return TheWorld().desktop.currentThreadId;
}

// As in Windows: a thread cannot be attached to itself, and only an attachment that was made can
// be undone.
BOOL AttachThreadInput(DWORD attachingThread, DWORD targetThread, BOOL attach) {
  fake::World& world = TheWorld();
  world.Record(L"AttachThreadInput " + std::to_wstring(attachingThread) + L" " +
               std::to_wstring(targetThread) + (attach ? L" TRUE" : L" FALSE"));
  if (world.Failure("AttachThreadInput")) {
    return FALSE;
  }
  if (attachingThread == targetThread) {
    world.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  const std::pair<DWORD, DWORD> pair(attachingThread, targetThread);
  if (attach) {
    world.desktop.attachedInputs.insert(pair);
    return TRUE;
  }
  if (world.desktop.attachedInputs.erase(pair) == 0) {
    world.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  return TRUE;
}

BOOL SetForegroundWindow(HWND window) {
  fake::World& world = TheWorld();
  world.Record(L"SetForegroundWindow " + fake::WindowName(window));
  if (world.Failure("SetForegroundWindow") || fake::FindTopLevel(world, window) == nullptr) {
    return FALSE;
  }
  world.desktop.foreground = window;
  return TRUE;
}

BOOL BringWindowToTop(HWND window) {
  fake::World& world = TheWorld();
  world.Record(L"BringWindowToTop " + fake::WindowName(window));
  if (world.Failure("BringWindowToTop")) {
    return FALSE;
  }
  if (fake::FindTopLevel(world, window) == nullptr) {
    world.lastError = ERROR_INVALID_WINDOW_HANDLE;
    return FALSE;
  }
  return TRUE;
}

// Modal: by the time it returns the user has closed the box.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  fake::World& world = TheWorld();
  const std::wstring boxText = text != nullptr ? text : L"";
  const std::wstring boxCaption = caption != nullptr ? caption : L"";
  world.Record(fake::BoxEntry(owner, boxText, boxCaption, style));
  if (!world.desktop.attachedInputs.empty()) {
    world.misuse.push_back(L"a box shown while thread input is still attached");
  }
  if (world.Failure("MessageBoxW")) {
    return 0;
  }
  if (owner != nullptr && fake::FindTopLevel(world, owner) == nullptr) {
    world.lastError = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  world.desktop.boxes.push_back(fake::Box{owner, boxText, boxCaption, style});
  return world.desktop.boxAnswer;
}

}  // namespace platform
