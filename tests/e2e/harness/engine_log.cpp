#include "harness/engine_log.h"

#include <windows.h>

#include <iostream>

#include "harness/engine_session.h"
#include "harness/real_state.h"

namespace e2e {
namespace {

std::wstring LogFolder() {
  const std::wstring folder = ArtifactPath(L"logs");
  CreateDirectoryW(folder.c_str(), nullptr);  // already there after the first test
  return folder + L"\\";
}

// "Suite.Test"; a parameterised test's "/" cannot stand in a file name.
std::wstring LogPrefix(const ::testing::TestInfo* test) {
  std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                     : std::string("OutsideAnyTest");
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  return std::wstring(name.begin(), name.end());
}

std::vector<std::wstring> LogsOf(const ::testing::TestInfo& test) {
  std::vector<std::wstring> paths;
  WIN32_FIND_DATAW found = {};
  const std::wstring folder = LogFolder();
  const HANDLE search = FindFirstFileW((folder + LogPrefix(&test) + L".*.log").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return paths;
  do {
    paths.push_back(folder + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return paths;
}

bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Wine ends a failed action with "Return value 0."; Windows with 3 (and 0 for an action not run).
bool IsFailedActionEnd(const std::string& line) {
  return line.rfind("Action ended ", 0) == 0 &&
         (EndsWith(line, "Return value 0.") || EndsWith(line, "Return value 3."));
}

}  // namespace

std::wstring NextEngineLogPath() {
  const std::wstring stem =
      LogFolder() + LogPrefix(::testing::UnitTest::GetInstance()->current_test_info()) + L".";
  for (int number = 1;; ++number) {
    const std::wstring path = stem + std::to_wstring(number) + L".log";
    if (!PathExists(path)) return path;
  }
}

std::vector<std::string> EngineLogTail(const std::wstring& logPath, size_t tailLines) {
  std::vector<std::string> lines;
  const std::string bytes = ReadFileBytes(logPath);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  std::vector<std::string> tail;
  std::vector<std::string> events;
  for (const std::string& line : lines) {
    if (IsFailedActionEnd(line)) tail.push_back("not succeeded: " + line);
    // The closing property dump says nothing of what went wrong.
    if (line.rfind("Property(", 0) != 0) events.push_back(line);
  }
  const size_t first = events.size() > tailLines ? events.size() - tailLines : 0;
  tail.insert(tail.end(), events.begin() + static_cast<std::ptrdiff_t>(first), events.end());
  return tail;
}

void EngineLogReporter::OnTestStart(const ::testing::TestInfo& test) {
  // A log kept from an earlier failed run of this test would be mistaken for this run's.
  for (const std::wstring& path : LogsOf(test)) DeleteFileW(path.c_str());
}

void EngineLogReporter::OnTestEnd(const ::testing::TestInfo& test) {
  const bool failed = test.result() != nullptr && test.result()->Failed();
  for (const std::wstring& path : LogsOf(test)) {
    if (!failed) {
      DeleteFileW(path.c_str());
      continue;
    }
    std::cout << "-- engine log, kept: " << std::string(path.begin(), path.end()) << "\n";
    for (const std::string& line : EngineLogTail(path, 30)) std::cout << "   " << line << "\n";
  }
  std::cout.flush();
}

}  // namespace e2e
