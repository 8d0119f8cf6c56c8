// The scripted heap and last error that the gate's tests rely on: each GetProcessHeap and each
// HeapFree with its flags is journaled, a freed block cannot be read, and after a call that
// succeeded the last error reads a value no call answers.
#include <vector>

#include "fake_windows/fake_windows_test.h"
#include "gate_world.h"
#include "platform/platform.h"

namespace {

using FakeHeap = FakeWindowsTest;

TEST_F(FakeHeap, EachHeapRequestAndFreeIsJournaled) {
  void* block = platform::HeapAlloc(platform::GetProcessHeap(), 0, 32);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(platform::HeapFree(platform::GetProcessHeap(), 0, block));
  const std::wstring id = std::to_wstring(reinterpret_cast<std::uintptr_t>(block));
  EXPECT_EQ(world->journal, (std::vector<std::wstring>{
                                L"GetProcessHeap", L"HeapAlloc flags=0 bytes=32", L"open heap#" + id,
                                L"GetProcessHeap", L"HeapFree flags=0 heap#" + id,
                                L"close heap#" + id}));
}

TEST_F(FakeHeap, AFreedBlockCannotBeReadAndItsUseIsReported) {
  gate::AddHost(*world, gate::kHost, 0x00060009, 0x00050000);
  const DWORD size = platform::GetFileVersionInfoSizeW(gate::kHost, nullptr);
  void* block = platform::HeapAlloc(platform::GetProcessHeap(), 0, size);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(platform::GetFileVersionInfoW(gate::kHost, 0, size, block));
  ASSERT_TRUE(platform::HeapFree(platform::GetProcessHeap(), 0, block));

  MEMORY_BASIC_INFORMATION pages = {};
  ASSERT_NE(VirtualQuery(block, &pages, sizeof(pages)), 0u);
  EXPECT_EQ(pages.Protect, static_cast<DWORD>(PAGE_NOACCESS));
  void* value = nullptr;
  UINT length = 0;
  EXPECT_FALSE(platform::VerQueryValueW(block, L"\\", &value, &length));
  EXPECT_FALSE(platform::GetFileVersionInfoW(gate::kHost, 0, size, block));
  EXPECT_EQ(world->misuse, (std::vector<std::wstring>{
                               L"VerQueryValueW given a heap block after it was freed",
                               L"GetFileVersionInfoW given a heap block after it was freed"}));
  world->misuse.clear();
}

TEST_F(FakeHeap, TheLastErrorIsUndefinedAfterACallThatSucceeded) {
  gate::InstallService(*world, gate::kQuotedHost);
  SC_HANDLE manager = platform::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(platform::OpenServiceW(manager, L"Missing", SERVICE_QUERY_CONFIG), nullptr);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_TRUE(platform::CloseServiceHandle(manager));
  EXPECT_EQ(platform::GetLastError(), fake::kUndefinedLastError);

  world->AddFile(gate::kHost);
  world->lastError = ERROR_FILE_NOT_FOUND;
  EXPECT_NE(platform::GetFileAttributesW(gate::kHost), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(platform::GetLastError(), fake::kUndefinedLastError);
}

}  // namespace
