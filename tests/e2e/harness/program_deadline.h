#pragma once
// Every end-to-end program has a deadline of its own, CORVANE_E2E_DEADLINE seconds, which the build
// sets for each test well inside CTest's TIMEOUT. Past it the program says which test it was in,
// what that test was waiting for and which boxes stand open on the desktop, then ends: a stale fact
// (a box nobody closes, a program that never ends) fails with its name, not by CTest's silent kill.
#include <string>

namespace e2e {

extern const char kDeadlineVariable[];

// Starts the watch for this program's deadline, when the variable gives one (a program run by hand
// has none); the end-to-end tier's main calls it.
void StartProgramDeadline();

// Says what the program waits for while it lives ("MsiInstallProductW of CorvaneMongoDBUpgrade.msi
// ..."); the one made last wins, and the one before comes back when it goes.
class Waiting {
 public:
  explicit Waiting(const std::wstring& what);
  ~Waiting();
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  std::wstring before_;
};

// What the program waits for now: the text of the latest Waiting, or "nothing the harness knows of".
std::wstring CurrentWait();

}  // namespace e2e
