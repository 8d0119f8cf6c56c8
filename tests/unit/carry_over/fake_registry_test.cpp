// The scripted registry's contract that the probe's tests rely on: views kept apart, the byte
// counts of RegQueryValueExW, ERROR_MORE_DATA with an undefined buffer, strings as stored.
#include <cstring>

#include "fake_windows/fake_windows_test.h"
#include "platform/platform.h"

namespace {

using FakeRegistry = FakeWindowsTest;

const wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{A}";

HKEY Open(REGSAM access, LSTATUS expected = ERROR_SUCCESS) {
  HKEY key = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x7777));
  EXPECT_EQ(platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, access, &key), expected);
  return key;
}

TEST_F(FakeRegistry, ViewsAreKeptApartAndEveryOpenIsRecorded) {
  world->registry.SetString(fake::View::Bits32, kKey, L"DisplayVersion", L"1.0");
  EXPECT_EQ(Open(KEY_READ | KEY_WOW64_64KEY, ERROR_FILE_NOT_FOUND), nullptr);
  HKEY key = Open(KEY_READ | KEY_WOW64_32KEY);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(platform::RegCloseKey(key), ERROR_SUCCESS);
  ASSERT_EQ(world->registry.opens.size(), 2u);
  EXPECT_EQ(world->registry.opens[0].access, static_cast<REGSAM>(0x20119));
  EXPECT_EQ(world->registry.opens[0].result, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(world->registry.opens[1].access, static_cast<REGSAM>(0x20219));
  EXPECT_EQ(world->registry.opens[1].result, ERROR_SUCCESS);
  EXPECT_EQ(world->JournalOf(L"open regkey#").size(), 1u);
  EXPECT_EQ(world->JournalOf(L"close regkey#").size(), 1u);
}

TEST_F(FakeRegistry, ParentsOfAStatedKeyExistAndNamesIgnoreCase) {
  world->registry.SetString(fake::View::Bits64, kKey, L"DisplayVersion", L"1.0");
  HKEY parent = nullptr;
  EXPECT_EQ(platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\microsoft", 0,
                                    KEY_READ | KEY_WOW64_64KEY, &parent),
            ERROR_SUCCESS);
  EXPECT_EQ(platform::RegCloseKey(parent), ERROR_SUCCESS);
  HKEY prefix = nullptr;
  EXPECT_EQ(platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Micro", 0,
                                    KEY_READ | KEY_WOW64_64KEY, &prefix),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(FakeRegistry, AKeyScriptedToFailAnswersItsCode) {
  world->registry.Key(fake::View::Bits64, kKey).openError = ERROR_ACCESS_DENIED;
  EXPECT_EQ(Open(KEY_READ | KEY_WOW64_64KEY, ERROR_ACCESS_DENIED), nullptr);
  EXPECT_TRUE(world->JournalOf(L"open regkey#").empty());
}

TEST_F(FakeRegistry, QueryCopiesTheStoredBytesOnlyWhenTheyFit) {
  world->registry.SetString(fake::View::Bits64, kKey, L"DisplayVersion", L"6.9.5.0");
  world->registry.SetString(fake::View::Bits64, kKey, L"Bare", L"abc", false);
  HKEY key = Open(KEY_READ | KEY_WOW64_64KEY);

  BYTE data[32];
  std::memset(data, 0x11, sizeof data);
  DWORD type = 0;
  DWORD bytes = sizeof data;
  EXPECT_EQ(platform::RegQueryValueExW(key, L"displayversion", nullptr, &type, data, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bytes, 16u);
  EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(data)), L"6.9.5.0");
  EXPECT_EQ(data[16], 0x11);

  // Stored without its terminator: six bytes, and nothing added after them.
  std::memset(data, 0x11, sizeof data);
  bytes = sizeof data;
  EXPECT_EQ(platform::RegQueryValueExW(key, L"Bare", nullptr, nullptr, data, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(bytes, 6u);
  EXPECT_EQ(data[6], 0x11);
  EXPECT_EQ(data[7], 0x11);

  // Too small: the size needed, and a buffer that holds neither an empty text nor a terminator.
  std::memset(data, 0, sizeof data);
  bytes = 8;
  EXPECT_EQ(platform::RegQueryValueExW(key, L"DisplayVersion", nullptr, nullptr, data, &bytes),
            ERROR_MORE_DATA);
  EXPECT_EQ(bytes, 16u);
  const wchar_t* units = reinterpret_cast<wchar_t*>(data);
  for (int index = 0; index < 4; ++index) EXPECT_NE(units[index], L'\0') << index;
  EXPECT_EQ(data[8], 0);

  // Without a buffer: only the size.
  bytes = 0;
  EXPECT_EQ(platform::RegQueryValueExW(key, L"DisplayVersion", nullptr, nullptr, nullptr, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(bytes, 16u);

  // Missing: nothing touched.
  std::memset(data, 0x22, sizeof data);
  bytes = sizeof data;
  EXPECT_EQ(platform::RegQueryValueExW(key, L"InstallLocation", nullptr, nullptr, data, &bytes),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(bytes, sizeof data);
  EXPECT_EQ(data[0], 0x22);

  EXPECT_EQ(platform::RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(FakeRegistry, OtherTypesComeBackAsStored) {
  const DWORD number = 0x00390036;
  world->registry.SetBytes(fake::View::Bits64, kKey, L"DisplayVersion", REG_DWORD,
                           std::string(reinterpret_cast<const char*>(&number), 4));
  HKEY key = Open(KEY_READ | KEY_WOW64_64KEY);
  BYTE data[8] = {0};
  DWORD type = 0;
  DWORD bytes = sizeof data;
  EXPECT_EQ(platform::RegQueryValueExW(key, L"DisplayVersion", nullptr, &type, data, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(std::memcmp(data, &number, 4), 0);
  EXPECT_EQ(platform::RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(FakeRegistry, AQueryScriptedToFailScribblesOverTheBuffer) {
  world->registry.SetString(fake::View::Bits64, kKey, L"DisplayVersion", L"1.0");
  world->registry.Key(fake::View::Bits64, kKey).values[L"DisplayVersion"].queryError =
      ERROR_ACCESS_DENIED;
  HKEY key = Open(KEY_READ | KEY_WOW64_64KEY);
  wchar_t data[4] = {0};
  DWORD bytes = sizeof data;
  EXPECT_EQ(platform::RegQueryValueExW(key, L"DisplayVersion", nullptr, nullptr,
                                       reinterpret_cast<LPBYTE>(data), &bytes),
            ERROR_ACCESS_DENIED);
  for (wchar_t unit : data) EXPECT_NE(unit, L'\0');
  EXPECT_EQ(platform::RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(FakeRegistry, AQueryOnAClosedKeyIsMisuse) {
  world->registry.SetString(fake::View::Bits64, kKey, L"DisplayVersion", L"1.0");
  HKEY key = Open(KEY_READ | KEY_WOW64_64KEY);
  EXPECT_EQ(platform::RegCloseKey(key), ERROR_SUCCESS);
  DWORD bytes = 0;
  EXPECT_EQ(platform::RegQueryValueExW(key, L"DisplayVersion", nullptr, nullptr, nullptr, &bytes),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(platform::RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(world->misuse.size(), 2u);
  world->misuse.clear();
}

// The file operations the configuration rename relies on.
TEST_F(FakeRegistry, FakeMoveReplacesAnExistingFileOrFailsWithTheScriptedCode) {
  world->AddFile(L"C:\\d\\a", "new");
  world->AddFile(L"C:\\d\\a.old", "stale");
  EXPECT_TRUE(platform::MoveFileExW(L"C:\\d\\a", L"C:\\d\\a.old", MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(world->Exists(L"C:\\d\\a"));
  EXPECT_EQ(world->files[L"C:\\d\\a.old"].content, "new");

  world->AddFile(L"C:\\d\\b", "kept");
  world->failures["MoveFileExW"] = ERROR_SHARING_VIOLATION;
  EXPECT_FALSE(platform::MoveFileExW(L"C:\\d\\b", L"C:\\d\\b.old", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(world->files[L"C:\\d\\b"].content, "kept");
  EXPECT_FALSE(world->Exists(L"C:\\d\\b.old"));
}

}  // namespace
