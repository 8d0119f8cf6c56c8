// The contracts of the scripted service manager, version resources and desktop that the version
// gate's tests rely on, pinned against what the real calls do.
#include <cstring>
#include <vector>

#include "fake_windows/fake_windows_test.h"
#include "gate_world.h"
#include "platform/platform.h"

namespace {

using FakeServiceManager = FakeWindowsTest;

TEST_F(FakeServiceManager, SizingThenReadingFillsTheCallersBlock) {
  gate::InstallService(*world, gate::kQuotedHost);
  SC_HANDLE manager = platform::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = platform::OpenServiceW(manager, L"CORVANE", SERVICE_QUERY_CONFIG);
  ASSERT_NE(service, nullptr);

  DWORD needed = 0;
  EXPECT_FALSE(platform::QueryServiceConfigW(service, nullptr, 0, &needed));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, fake::ServiceConfigBytes(world->services.entries[L"Corvane"]));
  EXPECT_GT(needed, sizeof(QUERY_SERVICE_CONFIGW));

  // One byte short: refused, and nothing of the block is written.
  std::vector<unsigned char> small(needed - 1, 0xAB);
  DWORD count = needed - 1;
  EXPECT_FALSE(platform::QueryServiceConfigW(
      service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(small.data()), needed - 1, &count));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(count, needed);
  EXPECT_EQ(std::vector<unsigned char>(needed - 1, 0xAB), small);

  // Exactly the size: the record and every string it points to lie inside the block.
  std::vector<unsigned char> block(needed + 16, 0xCD);
  DWORD written = needed;
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(block.data());
  ASSERT_TRUE(platform::QueryServiceConfigW(service, config, needed, &written));
  const unsigned char* start = block.data();
  const unsigned char* end = block.data() + needed;
  for (const wchar_t* text : {config->lpBinaryPathName, config->lpLoadOrderGroup,
                              config->lpServiceStartName, config->lpDisplayName}) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    ASSERT_TRUE(at >= start && at + (wcslen(text) + 1) * sizeof(wchar_t) <= end);
  }
  EXPECT_STREQ(config->lpBinaryPathName, gate::kQuotedHost);
  EXPECT_EQ(block[needed], 0xCD);

  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
}

TEST_F(FakeServiceManager, MissingServiceAndNullBinaryPath) {
  SC_HANDLE manager = platform::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  EXPECT_EQ(platform::OpenServiceW(manager, L"Corvane", SERVICE_QUERY_CONFIG), nullptr);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

  fake::ServiceEntry entry;
  world->services.entries[L"Corvane"] = entry;
  SC_HANDLE service = platform::OpenServiceW(manager, L"Corvane", SERVICE_QUERY_CONFIG);
  DWORD needed = 0;
  platform::QueryServiceConfigW(service, nullptr, 0, &needed);
  std::vector<unsigned char> block(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(block.data());
  ASSERT_TRUE(platform::QueryServiceConfigW(service, config, needed, &needed));
  EXPECT_EQ(config->lpBinaryPathName, nullptr);
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
}

TEST_F(FakeServiceManager, ClosingTwiceIsMisuse) {
  SC_HANDLE manager = platform::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  EXPECT_TRUE(platform::CloseServiceHandle(manager));
  EXPECT_FALSE(platform::CloseServiceHandle(manager));
  EXPECT_EQ(world->misuse.size(), 1u);
  world->misuse.clear();
}

using FakeVersionResources = FakeWindowsTest;

TEST_F(FakeVersionResources, RootBlockPointsInsideTheCallersBlock) {
  gate::AddHost(*world, gate::kHost, 0x00060009, 0x00040002);
  DWORD handle = 77;
  const DWORD size = platform::GetFileVersionInfoSizeW(gate::kHost, &handle);
  EXPECT_EQ(handle, 0u);
  ASSERT_GT(size, sizeof(VS_FIXEDFILEINFO));
  std::vector<unsigned char> block(size, 0);
  ASSERT_TRUE(platform::GetFileVersionInfoW(gate::kHost, 0, size, block.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(platform::VerQueryValueW(block.data(), L"\\", &value, &length));
  const unsigned char* at = static_cast<const unsigned char*>(value);
  ASSERT_TRUE(at >= block.data() && at + sizeof(VS_FIXEDFILEINFO) <= block.data() + size);
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00060009u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00040002u);
  // The fake answers from the block it is given, not from the file: a changed block shows.
  const_cast<VS_FIXEDFILEINFO*>(fixed)->dwFileVersionLS = 1;
  ASSERT_TRUE(platform::VerQueryValueW(block.data(), L"\\", &value, &length));
  EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionLS, 1u);
}

// The host's resource read into a block of the size asked for, and its root block queried.
struct RootQuery {
  std::vector<unsigned char> block;
  BOOL queried = FALSE;
  void* value = nullptr;
  UINT length = 99;
};

RootQuery QueryRoot() {
  RootQuery query;
  query.block.assign(platform::GetFileVersionInfoSizeW(gate::kHost, nullptr), 0);
  if (platform::GetFileVersionInfoW(gate::kHost, 0, static_cast<DWORD>(query.block.size()),
                                    query.block.data())) {
    query.queried =
        platform::VerQueryValueW(query.block.data(), L"\\", &query.value, &query.length);
  }
  return query;
}

TEST_F(FakeVersionResources, AShortRootValueIsReportedWithItsLength) {
  gate::AddHost(*world, gate::kHost, 0x00060009, 0x00050000);
  world->versionResources.byPath[gate::kHost].rootValueLength = 20;
  const RootQuery query = QueryRoot();
  EXPECT_TRUE(query.queried);
  EXPECT_EQ(query.length, 20u);
}

// A damaged resource entry, as the real reader treats it: the size query answers what the entry
// declares, the read fills no more of the block than that, and the root query still answers the
// place of the value, even when the block ends before it.
TEST_F(FakeVersionResources, ADamagedEntryLeavesTheRootPointerOutsideTheBlock) {
  gate::AddHost(*world, gate::kHost, 0x00060009, 0x00050000);
  world->versionResources.byPath[gate::kHost].sizeAnswer = 20;
  const DWORD size = platform::GetFileVersionInfoSizeW(gate::kHost, nullptr);
  ASSERT_EQ(size, 20u);
  std::vector<unsigned char> block(size + 8, 0xAB);
  ASSERT_TRUE(platform::GetFileVersionInfoW(gate::kHost, 0, size, block.data()));
  EXPECT_EQ(block[size], 0xAB);
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(platform::VerQueryValueW(block.data(), L"\\", &value, &length));
  EXPECT_EQ(static_cast<unsigned char*>(value), block.data() + fake::kRootValueOffset);
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));

  world->versionResources.rootValueAt = -4;
  ASSERT_TRUE(platform::VerQueryValueW(block.data(), L"\\", &value, &length));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(value),
            reinterpret_cast<std::uintptr_t>(block.data()) - 4);
}

TEST_F(FakeVersionResources, TheSignatureIsTheScriptedOne) {
  gate::AddHost(*world, gate::kHost, 0x00060009, 0x00050000);
  world->versionResources.byPath[gate::kHost].signature = 0x12345678;
  const RootQuery query = QueryRoot();
  ASSERT_TRUE(query.queried);
  EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(query.value)->dwSignature, 0x12345678u);
}

using FakeDesktop = FakeWindowsTest;

BOOL CALLBACK StopAtSecond(HWND window, LPARAM context) {
  auto* seen = reinterpret_cast<std::vector<HWND>*>(context);
  seen->push_back(window);
  return seen->size() < 2 ? TRUE : FALSE;
}

TEST_F(FakeDesktop, EnumWindowsCallsInOrderUntilFalse) {
  for (unsigned id = 1; id <= 3; ++id) {
    world->desktop.windows.push_back({fake::WindowHandle(id), 40, 41, true, WS_VISIBLE});
  }
  std::vector<HWND> seen;
  EXPECT_FALSE(platform::EnumWindows(StopAtSecond, reinterpret_cast<LPARAM>(&seen)));
  EXPECT_EQ(seen, (std::vector<HWND>{fake::WindowHandle(1), fake::WindowHandle(2)}));
  DWORD processId = 0;
  EXPECT_EQ(platform::GetWindowThreadProcessId(fake::WindowHandle(3), &processId), 41u);
  EXPECT_EQ(processId, 40u);
  EXPECT_EQ(platform::GetWindowThreadProcessId(fake::WindowHandle(9), &processId), 0u);
}

}  // namespace
