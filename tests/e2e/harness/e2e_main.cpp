// The end-to-end tier's main: GoogleTest's, with the engine logs of a failed test shown and kept.
#include <gtest/gtest.h>

#include "harness/engine_log.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new e2e::EngineLogReporter);
  return RUN_ALL_TESTS();
}
