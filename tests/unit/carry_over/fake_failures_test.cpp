// The scripted failures that the preservation tests rely on: a failure may spare the first calls.
#include "fake_windows/fake_windows_test.h"
#include "platform/platform.h"

namespace {

using FakeFailures = FakeWindowsTest;

TEST_F(FakeFailures, ARenameFailsOnlyAfterTheCallsItSpares) {
  world->AddFile(L"C:\\a\\one", "1");
  world->AddFile(L"C:\\a\\two", "2");
  world->failures["MoveFileExW"] = ERROR_SHARING_VIOLATION;
  world->failuresAfterCalls["MoveFileExW"] = 1;

  EXPECT_TRUE(platform::MoveFileExW(L"C:\\a\\one", L"C:\\a\\one.moved", 0));
  EXPECT_FALSE(platform::MoveFileExW(L"C:\\a\\two", L"C:\\a\\two.moved", 0));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(platform::MoveFileExW(L"C:\\a\\two", L"C:\\a\\two.moved", 0));
  EXPECT_TRUE(world->Exists(L"C:\\a\\one.moved"));
  EXPECT_TRUE(world->Exists(L"C:\\a\\two"));
  EXPECT_FALSE(world->Exists(L"C:\\a\\two.moved"));
}

TEST_F(FakeFailures, WithoutSparedCallsTheFirstCallFails) {
  world->AddFile(L"C:\\a\\one", "1");
  world->failures["MoveFileExW"] = ERROR_ACCESS_DENIED;

  EXPECT_FALSE(platform::MoveFileExW(L"C:\\a\\one", L"C:\\a\\one.moved", 0));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(world->Exists(L"C:\\a\\one"));
}

}  // namespace
