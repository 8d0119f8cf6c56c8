#include "version_gate/warning_box.h"

#include <wchar.h>

#include "foundation/bounded_text.h"
#include "foundation/session.h"
#include "platform/platform.h"

namespace {

constexpr DWORD kClientProcessIdCapacity = 64;
const WCHAR kCaption[] = L"Corvane MongoDB Upgrade";

// Room for "1" and a little more, so that "1 " or "10" is read whole and is not "1"; a longer value
// answers ERROR_MORE_DATA and is not "1" either.
constexpr DWORD kNoBoxCapacity = 4;
const WCHAR kNoBoxPrefix[] = L"VerifyCorvaneMinVersion: CORVANE_NO_BOX=1, no box shown: ";
// The prefix and the longest text the gate shows, its version at 65535 in each part, fit whole.
constexpr size_t kNoBoxLineCapacity = 512;
static_assert(kNoBoxLineCapacity - 1 <= kLongestLogLine,
              "LogInfo carries every line of this buffer whole");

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

bool NoBoxAsked(MSIHANDLE session) {
  WCHAR value[kNoBoxCapacity] = {};
  const UINT readResult = ReadProperty(session, L"CORVANE_NO_BOX", value, kNoBoxCapacity);
  return readResult == ERROR_SUCCESS && value[0] == L'1' && value[1] == L'\0';
}

// A log file's reader takes a line feed for the end of a line, so the text's paragraphs are
// joined by one blank each.
void LogInsteadOfBox(MSIHANDLE session, const WCHAR* text) {
  WCHAR line[kNoBoxLineCapacity] = {};
  CopyBounded(line, kNoBoxLineCapacity, kNoBoxPrefix);
  for (const WCHAR* paragraph = text; *paragraph != L'\0';) {
    const WCHAR* lineFeed = wcschr(paragraph, L'\n');
    const size_t paragraphLength =
        lineFeed != nullptr ? static_cast<size_t>(lineFeed - paragraph) : wcslen(paragraph);
    const size_t length = wcslen(line);
    CopyBounded(line + length, kNoBoxLineCapacity - length, paragraph, paragraphLength);
    paragraph += paragraphLength;
    if (*paragraph == L'\0') {
      break;
    }
    while (*paragraph == L'\n') {
      ++paragraph;
    }
    AppendBounded(line, kNoBoxLineCapacity, L" ");
  }
  LogInfo(session, line);
}

}  // namespace

void WarnUser(MSIHANDLE session, const WCHAR* text) {
  if (NoBoxAsked(session)) {
    LogInsteadOfBox(session, text);
    return;
  }
  ShowWarning(session, text);
}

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
