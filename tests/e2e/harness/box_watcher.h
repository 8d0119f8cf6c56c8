#pragma once
// Closes the warning boxes that an action shows while a scenario runs, as a user would, and keeps
// what each box said. Needs a display (./run test starts Xvfb).
//
// One thread watches the desktop for every BoxWatcher of the program. In the end-to-end tier and the
// package check (which guard against unexpected boxes) it also closes every other box: one of
// another caption, or one of the expected caption while no BoxWatcher lives. Such a box would
// otherwise hold its installation until a deadline; ExpectNoUnexpectedBox fails the running test
// with its caption and text, and the package check shows it in its rows.
#include <windows.h>

#include <string>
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

  // Called by the desktop's watch only.
  const std::wstring& Caption() const { return caption_; }
  void Add(const SeenBox& box);

 private:
  std::wstring caption_;
  std::vector<SeenBox> seen_;
};

// From now on every box that no BoxWatcher waits for is closed and kept, for TakeUnexpectedBoxes.
void GuardAgainstUnexpectedBoxes();

// The unexpected boxes closed since the last call, one line each: its caption, its text, what the
// program was waiting for when it came, and for a caption other than the expected one, where the
// tests state that (tests/expected/product_facts.h).
std::vector<std::wstring> TakeUnexpectedBoxes();

// Fails the running test once for each of TakeUnexpectedBoxes; outside a test it leaves them. The
// harness calls it after each installation and each action it runs, and a BoxWatcher when it goes.
void ExpectNoUnexpectedBox();

// The boxes that stand open on the desktop now, one line each with caption and text.
std::vector<std::string> DescribeOpenBoxes();

// A text as one line of a test's output: line feeds as "\n", letters beyond ASCII as "?".
std::string OneLine(const std::wstring& text);

}  // namespace e2e
