#pragma once
// Closes the warning boxes that an action shows while a scenario runs, as a user would, and keeps
// what each box said. Needs a display (./run test starts Xvfb).
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "expected/product_facts.h"

namespace e2e {

struct SeenBox {
  std::wstring text;
  HWND owner;
  LONG_PTR style;    // as the platform reports it
};

class BoxWatcher {
 public:
  explicit BoxWatcher(const std::wstring& caption = expected::kCaption);
  ~BoxWatcher();
  BoxWatcher(const BoxWatcher&) = delete;
  BoxWatcher& operator=(const BoxWatcher&) = delete;

  // The boxes closed so far, in the order they appeared.
  std::vector<SeenBox> Seen();

 private:
  void Watch();

  std::wstring caption_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<SeenBox> seen_;
  std::thread thread_;
};

}  // namespace e2e
