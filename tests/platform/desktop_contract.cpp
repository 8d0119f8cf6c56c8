// The window queries the warning box uses to find the installer's window.
#include "platform/contract.h"
#include "platform/platform.h"

namespace {

struct Search {
  HWND wanted;
  bool seen;
};

BOOL CALLBACK Visit(HWND window, LPARAM context) {
  Search* search = reinterpret_cast<Search*>(context);
  if (window == search->wanted) {
    search->seen = true;
    return FALSE;
  }
  return TRUE;
}

class Desktop : public contract::Case {};

TEST_F(Desktop, AVisibleTopLevelWindowOfThisThread) {
  const HWND window = stage::VisibleWindow();
  ASSERT_NE(window, nullptr);
  Search search{window, false};
  // The callback's FALSE ends the listing, and EnumWindows then answers FALSE.
  EXPECT_FALSE(platform::EnumWindows(Visit, reinterpret_cast<LPARAM>(&search)));
  EXPECT_TRUE(search.seen);
  DWORD processId = 0;
  EXPECT_EQ(platform::GetWindowThreadProcessId(window, &processId), platform::GetCurrentThreadId());
  EXPECT_NE(processId, 0u);
  EXPECT_TRUE(platform::IsWindowVisible(window));
  EXPECT_NE(platform::GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE, 0);
}

TEST_F(Desktop, AWindowThatIsGone) {
  const HWND gone = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7FFF0));
  DWORD processId = 0;
  EXPECT_EQ(platform::GetWindowThreadProcessId(gone, &processId), 0u);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(platform::IsWindowVisible(gone));
  EXPECT_EQ(platform::GetWindowLongPtrW(gone, GWL_STYLE), 0);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
