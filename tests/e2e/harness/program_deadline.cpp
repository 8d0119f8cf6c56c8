#include "harness/program_deadline.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <vector>

#include "harness/box_watcher.h"

namespace e2e {

const char kDeadlineVariable[] = "CORVANE_E2E_DEADLINE";

namespace {

std::mutex waitMutex;
std::wstring currentWait;

DWORD WINAPI WatchDeadline(LPVOID parameter) {
  const DWORD deadlineSeconds = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(parameter));
  Sleep(deadlineSeconds * 1000);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::cout << "\n-- DEADLINE: this program ran past its deadline of " << deadlineSeconds << " s ("
            << kDeadlineVariable << ")";
  if (test != nullptr) std::cout << " in the test " << test->test_suite_name() << "." << test->name();
  std::cout << ", waiting for " << OneLine(CurrentWait()) << ".\n";
  const std::vector<std::string> boxes = DescribeOpenBoxes();
  if (boxes.empty()) std::cout << "   No box stands open.\n";
  for (const std::string& box : boxes) std::cout << "   Open: " << box << "\n";
  std::cout << "   The program ends here; its Wine machine goes with it.\n";
  std::cout.flush();
  TerminateProcess(GetCurrentProcess(), ERROR_TIMEOUT);
  return 0;
}

}  // namespace

void StartProgramDeadline() {
  const char* value = std::getenv(kDeadlineVariable);
  const unsigned long seconds = value != nullptr ? std::strtoul(value, nullptr, 10) : 0;
  if (seconds == 0) return;
  const HANDLE watch = CreateThread(nullptr, 0, WatchDeadline, reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(seconds)),
                                    0, nullptr);
  if (watch != nullptr) CloseHandle(watch);
}

Waiting::Waiting(const std::wstring& what) {
  std::lock_guard<std::mutex> lock(waitMutex);
  before_ = currentWait;
  currentWait = what;
}

Waiting::~Waiting() {
  std::lock_guard<std::mutex> lock(waitMutex);
  currentWait = before_;
}

std::wstring CurrentWait() {
  std::lock_guard<std::mutex> lock(waitMutex);
  return currentWait.empty() ? L"nothing the harness knows of" : currentWait;
}

}  // namespace e2e
