// RegOpenKeyExW, RegQueryValueExW and RegCloseKey under HKEY_LOCAL_MACHINE in both views: the
// stored bytes come back as they are, terminator or not, with their type and count.
#include <cstring>
#include <string>
#include <vector>

#include "platform/contract.h"
#include "platform/platform.h"

namespace {

std::string Bytes(const std::wstring& text, bool terminated) {
  return std::string(reinterpret_cast<const char*>(text.c_str()),
                     (text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
}

struct ValueCase {
  const char* name;
  DWORD type;
  std::string bytes;
};

class Registry : public contract::Case {};

TEST_F(Registry, ValuesComeBackAsStored) {
  const DWORD number = 0x01020304;
  const std::vector<ValueCase> cases = {
      {"terminated text", REG_SZ, Bytes(L"6.9.4.2", true)},
      {"text without its terminator", REG_SZ, Bytes(L"6.9.4.2", false)},
      {"empty text without a terminator", REG_SZ, ""},
      {"text to expand, not expanded", REG_EXPAND_SZ, Bytes(L"%SystemRoot%\\Corvane", true)},
      {"number", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof(number))},
  };
  for (const ValueCase& c : cases) {
    stage::Value(KEY_WOW64_64KEY, std::wstring(c.name, c.name + strlen(c.name)), c.type, c.bytes);
  }

  HKEY key = nullptr;
  ASSERT_EQ(platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, stage::Key().c_str(), 0,
                                    KEY_READ | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring name(c.name, c.name + strlen(c.name));
    const DWORD size = static_cast<DWORD>(c.bytes.size());
    // Without a buffer: the type and the count of stored bytes.
    DWORD type = REG_NONE;
    DWORD count = 0;
    EXPECT_EQ(platform::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &count),
              ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(count, size);
    // With room to spare: exactly the stored bytes, and their count.
    std::vector<BYTE> data(size + 8, 0xCD);
    count = static_cast<DWORD>(data.size());
    EXPECT_EQ(platform::RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &count),
              ERROR_SUCCESS);
    EXPECT_EQ(count, size);
    EXPECT_EQ(std::string(data.begin(), data.begin() + size), c.bytes);
    // One byte short: ERROR_MORE_DATA and the count it needs; the buffer is then undefined.
    if (size > 0) {
      count = size - 1;
      EXPECT_EQ(platform::RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &count),
                ERROR_MORE_DATA);
      EXPECT_EQ(count, size);
    }
  }
  DWORD count = 0;
  EXPECT_EQ(platform::RegQueryValueExW(key, L"missing", nullptr, nullptr, nullptr, &count),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, TheTwoViewsAreKeptApart) {
  stage::Value(KEY_WOW64_32KEY, L"DisplayVersion", REG_SZ, Bytes(L"6.9.4.2", true));
  HKEY key = nullptr;
  EXPECT_EQ(platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, stage::Key().c_str(), 0,
                                    KEY_READ | KEY_WOW64_64KEY, &key),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, stage::Key().c_str(), 0,
                                    KEY_READ | KEY_WOW64_32KEY, &key),
            ERROR_SUCCESS);
  DWORD count = 0;
  EXPECT_EQ(platform::RegQueryValueExW(key, L"DisplayVersion", nullptr, nullptr, nullptr, &count),
            ERROR_SUCCESS);
  EXPECT_EQ(count, 16u);
  EXPECT_EQ(platform::RegCloseKey(key), ERROR_SUCCESS);
  const std::wstring below = stage::Key() + L"\\Missing";
  EXPECT_EQ(platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, below.c_str(), 0, KEY_READ | KEY_WOW64_32KEY,
                                    &key),
            ERROR_FILE_NOT_FOUND);
}

}  // namespace
