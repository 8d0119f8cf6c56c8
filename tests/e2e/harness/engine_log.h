#pragma once
// The engine's own verbose log of every whole installation a test runs. Each goes to a file of
// its own under logs\ beside the test program, named after the running test; a listener shows
// the tail of a failed test's logs and keeps them, and deletes a passed test's logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {

// A fresh log file for the next whole installation of the running test ("Suite.Test.N.log").
std::wstring NextEngineLogPath();

// The lines a reader of a failed run needs first: the ending line of each action that did not
// succeed, then the last `tailLines` lines of the log before its property dump. Empty when the
// file cannot be read.
std::vector<std::string> EngineLogTail(const std::wstring& logPath, size_t tailLines);

// Installed by the end-to-end tier's main.
class EngineLogReporter : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override;
  void OnTestEnd(const ::testing::TestInfo& test) override;
};

}  // namespace e2e
