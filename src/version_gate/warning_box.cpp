#include "version_gate/warning_box.h"

#include <wchar.h>

#include "foundation/session.h"
#include "platform/platform.h"

namespace {

constexpr DWORD kClientProcessIdCapacity = 64;
const WCHAR kCaption[] = L"Corvane MongoDB Upgrade";

struct WindowSearch {
  DWORD processId;
  HWND window;
};

// The first visible top-level window of the installer's client process wins.
BOOL CALLBACK TestWindow(HWND window, LPARAM context) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(context);
  DWORD processId = 0;
  platform::GetWindowThreadProcessId(window, &processId);
  if (processId == search->processId && platform::IsWindowVisible(window) &&
      (platform::GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0) {
    search->window = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindClientWindow(MSIHANDLE session) {
  WCHAR clientProcessId[kClientProcessIdCapacity] = {};
  const UINT readResult =
      ReadProperty(session, L"CLIENTPROCESSID", clientProcessId, kClientProcessIdCapacity);
  if (!IsPresent(readResult, clientProcessId)) {
    return nullptr;
  }
  const DWORD processId = static_cast<DWORD>(wcstoul(clientProcessId, nullptr, 10));
  if (processId == 0) {
    return nullptr;
  }
  WindowSearch search = {processId, nullptr};
  // Its result says only whether the test stopped the enumeration; the record says more.
  platform::EnumWindows(TestWindow, reinterpret_cast<LPARAM>(&search));
  return search.window;
}

// Windows lets a thread take the foreground only while its input is attached to the thread that
// holds it, so the attachment lasts just for the two calls. None of the results changes anything.
void BringForward(HWND window) {
  platform::AllowSetForegroundWindow(ASFW_ANY);
  const HWND foreground = platform::GetForegroundWindow();
  const DWORD foregroundThread =
      foreground != nullptr ? platform::GetWindowThreadProcessId(foreground, nullptr) : 0;
  const DWORD currentThread = platform::GetCurrentThreadId();
  if (foregroundThread != 0 && foregroundThread != currentThread) {
    platform::AttachThreadInput(currentThread, foregroundThread, TRUE);
    platform::SetForegroundWindow(window);
    platform::BringWindowToTop(window);
    platform::AttachThreadInput(currentThread, foregroundThread, FALSE);
  } else {
    platform::SetForegroundWindow(window);
    platform::BringWindowToTop(window);
  }
}

}  // namespace

void ShowWarning(MSIHANDLE session, const WCHAR* text) {
  const HWND owner = FindClientWindow(session);
  if (owner == nullptr) {
    // Without an owner the box could open behind the installer; topmost keeps it in sight.
    platform::MessageBoxW(nullptr, text, kCaption, MB_OK | MB_ICONWARNING | MB_TOPMOST);
    return;
  }
  BringForward(owner);
  platform::MessageBoxW(owner, text, kCaption, MB_OK | MB_ICONWARNING);
}
