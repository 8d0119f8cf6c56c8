#include "harness/box_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "harness/program_deadline.h"

namespace e2e {

namespace {

// The static control that holds a message box's text, and the class of dialog windows.
constexpr int kBoxTextControl = 0xFFFF;
const wchar_t kDialogClass[] = L"#32770";

struct UnexpectedBox {
  std::wstring caption;
  std::wstring text;
  std::wstring during;
};

struct Desktop {
  std::mutex mutex;
  std::vector<BoxWatcher*> watchers;
  bool guarding = false;
  std::vector<UnexpectedBox> unexpected;
  std::once_flag started;
};

Desktop& TheDesktop() {
  static Desktop* desktop = new Desktop;  // outlives every watcher and the watch thread
  return *desktop;
}

struct Box {
  HWND window;
  std::wstring caption;
  std::wstring text;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM context) {
  WCHAR className[16] = {};
  GetClassNameW(window, className, 16);
  if (wcscmp(className, kDialogClass) == 0 && IsWindowVisible(window)) {
    WCHAR caption[512] = {};
    GetWindowTextW(window, caption, 512);
    WCHAR text[2048] = {};
    GetDlgItemTextW(window, kBoxTextControl, text, 2048);
    reinterpret_cast<std::vector<Box>*>(context)->push_back(Box{window, caption, text});
  }
  return TRUE;
}

std::vector<Box> OpenDialogs() {
  std::vector<Box> boxes;
  EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&boxes));
  return boxes;
}

// A click on OK, as the user would; closing the window by other means can hang the engine.
void Close(HWND box) {
  const HWND ok = GetDlgItem(box, IDOK);
  if (ok != nullptr) {
    PostMessageW(ok, BM_CLICK, 0, 0);
  } else {
    PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
  }
}

void WatchTheDesktop() {
  Desktop& desktop = TheDesktop();
  std::set<HWND> closed;
  for (;;) {
    for (auto at = closed.begin(); at != closed.end();) at = IsWindow(*at) ? std::next(at) : closed.erase(at);
    for (const Box& box : OpenDialogs()) {
      if (closed.count(box.window) != 0) continue;
      std::lock_guard<std::mutex> lock(desktop.mutex);
      const auto watcher = std::find_if(desktop.watchers.begin(), desktop.watchers.end(),
                                        [&](BoxWatcher* w) { return w->Caption() == box.caption; });
      if (watcher != desktop.watchers.end()) {
        (*watcher)->Add(SeenBox{box.text, GetWindow(box.window, GW_OWNER), GetWindowLongPtrW(box.window, GWL_STYLE)});
      } else if (desktop.guarding) {
        desktop.unexpected.push_back(UnexpectedBox{box.caption, box.text, CurrentWait()});
      } else {
        continue;
      }
      Close(box.window);
      closed.insert(box.window);
    }
    Sleep(50);
  }
}

void StartWatching() {
  std::call_once(TheDesktop().started, [] { std::thread(WatchTheDesktop).detach(); });
}

}  // namespace

BoxWatcher::BoxWatcher(const std::wstring& caption) : caption_(caption) {
  StartWatching();
  std::lock_guard<std::mutex> lock(TheDesktop().mutex);
  TheDesktop().watchers.push_back(this);
}

BoxWatcher::~BoxWatcher() {
  {
    std::lock_guard<std::mutex> lock(TheDesktop().mutex);
    std::vector<BoxWatcher*>& watchers = TheDesktop().watchers;
    watchers.erase(std::remove(watchers.begin(), watchers.end(), this), watchers.end());
  }
  ExpectNoUnexpectedBox();
}

std::vector<SeenBox> BoxWatcher::Seen() {
  std::lock_guard<std::mutex> lock(TheDesktop().mutex);
  return seen_;
}

void BoxWatcher::Add(const SeenBox& box) { seen_.push_back(box); }

void GuardAgainstUnexpectedBoxes() {
  {
    std::lock_guard<std::mutex> lock(TheDesktop().mutex);
    TheDesktop().guarding = true;
  }
  StartWatching();
}

std::vector<std::wstring> TakeUnexpectedBoxes() {
  std::vector<UnexpectedBox> unexpected;
  {
    std::lock_guard<std::mutex> lock(TheDesktop().mutex);
    unexpected.swap(TheDesktop().unexpected);
  }
  std::vector<std::wstring> lines;
  for (const UnexpectedBox& box : unexpected) {
    const std::wstring seen = L": \"" + box.caption + L"\" saying \"" + box.text + L"\" (closed with OK)";
    if (box.caption == expected::kCaption) {
      lines.push_back(L"a box came where none was expected, during " + box.during + seen);
    } else {
      lines.push_back(L"a box of a caption nothing waits for came, during " + box.during + seen +
                      L"; the product's boxes are expected with the caption \"" + expected::kCaption +
                      L"\", as tests/expected/product_facts.h states (kCaption)");
    }
  }
  return lines;
}

void ExpectNoUnexpectedBox() {
  if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr) return;
  for (const std::wstring& box : TakeUnexpectedBoxes()) ADD_FAILURE() << OneLine(box);
}

std::vector<std::string> DescribeOpenBoxes() {
  std::vector<std::string> lines;
  for (const Box& box : OpenDialogs()) lines.push_back("\"" + OneLine(box.caption) + "\" saying \"" + OneLine(box.text) + "\"");
  return lines;
}

std::string OneLine(const std::wstring& text) {
  std::string line;
  for (wchar_t letter : text) {
    line += letter == L'\n' ? std::string("\\n") : std::string(1, letter < 128 ? static_cast<char>(letter) : '?');
  }
  return line;
}

}  // namespace e2e
