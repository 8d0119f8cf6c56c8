#pragma once
// Base of every unit test: a fresh scripted Windows before each case, and after it the check that
// the code under test released everything it opened and broke no handle contract.
#include <gtest/gtest.h>

#include "fake_windows/world.h"

class FakeWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { world = &fake::ResetWorld(); }

  void TearDown() override {
    for (const std::wstring& breach : world->misuse) {
      ADD_FAILURE() << "misuse: " << std::string(breach.begin(), breach.end());
    }
    for (const auto& handle : world->open) {
      ADD_FAILURE() << "left open: " << std::string(handle.second.begin(), handle.second.end())
                    << "#" << handle.first;
    }
  }

  fake::World* world = nullptr;
};
