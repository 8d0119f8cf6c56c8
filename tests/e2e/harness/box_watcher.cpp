#include "harness/box_watcher.h"

namespace e2e {

namespace {
// The static control that holds a message box's text.
constexpr int kBoxTextControl = 0xFFFF;
}  // namespace

BoxWatcher::BoxWatcher(const std::wstring& caption) : caption_(caption), thread_([this] { Watch(); }) {}

BoxWatcher::~BoxWatcher() {
  stop_ = true;
  thread_.join();
}

std::vector<SeenBox> BoxWatcher::Seen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

void BoxWatcher::Watch() {
  HWND lastClosed = nullptr;
  while (!stop_) {
    HWND box = FindWindowW(nullptr, caption_.c_str());
    if (box != nullptr && box != lastClosed) {
      WCHAR text[2048] = {};
      GetDlgItemTextW(box, kBoxTextControl, text, 2048);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(SeenBox{text, GetWindow(box, GW_OWNER), GetWindowLongPtrW(box, GWL_STYLE)});
      }
      // A click on OK, as the user would; closing the window by other means can hang the engine.
      PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
      lastClosed = box;
    }
    Sleep(50);
  }
}

}  // namespace e2e
