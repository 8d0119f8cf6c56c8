// The end-to-end tier's main: GoogleTest's, with the engine logs of a failed test shown and kept,
// every box no test waits for closed and failed, the program's own deadline, and no test at all on
// a Windows machine that did not ask for them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "harness/box_watcher.h"
#include "harness/engine_log.h"
#include "harness/machine_guard.h"
#include "harness/program_deadline.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string refusal = e2e::RefusalToRun(e2e::UnderWine(), std::getenv(e2e::kChangesThisMachineVariable));
  if (!refusal.empty()) {
    std::cerr << refusal;
    return 1;
  }
  ::testing::UnitTest::GetInstance()->listeners().Append(new e2e::EngineLogReporter);
  e2e::GuardAgainstUnexpectedBoxes();
  e2e::StartProgramDeadline();
  return RUN_ALL_TESTS();
}
