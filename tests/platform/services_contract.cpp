// The service manager as the host resolution asks it: open, the two configuration calls, close.
#include <cwchar>
#include <vector>

#include "platform/contract.h"
#include "platform/platform.h"

namespace {

const wchar_t kCommandLine[] = L"\"C:\\Program Files\\Corvane\\Corvane.Host.exe\" -service";

class Services : public contract::Case {};

TEST_F(Services, SizingThenReadingFillsTheCallersBlock) {
  const std::wstring name = stage::Service(kCommandLine);
  SC_HANDLE manager = platform::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  // Service names are compared without regard to case.
  std::wstring upper = name;
  for (wchar_t& character : upper) character = static_cast<wchar_t>(towupper(character));
  SC_HANDLE service = platform::OpenServiceW(manager, upper.c_str(), SERVICE_QUERY_CONFIG);
  ASSERT_NE(service, nullptr);

  // Without a buffer: refused, with the size the record and its strings need.
  DWORD needed = 0;
  EXPECT_FALSE(platform::QueryServiceConfigW(service, nullptr, 0, &needed));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_GT(needed, sizeof(QUERY_SERVICE_CONFIGW));

  // One byte short: refused again, with the same size, and nothing written.
  std::vector<unsigned char> small(needed - 1, 0xAB);
  DWORD count = 0;
  EXPECT_FALSE(platform::QueryServiceConfigW(
      service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(small.data()), needed - 1, &count));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(count, needed);
  EXPECT_EQ(small, std::vector<unsigned char>(needed - 1, 0xAB));

  // Exactly the size: the record's strings lie inside the block, nothing after it is written.
  std::vector<unsigned char> block(needed + 16, 0xCD);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(block.data());
  DWORD written = 0;
  ASSERT_TRUE(platform::QueryServiceConfigW(service, config, needed, &written));
  ASSERT_NE(config->lpBinaryPathName, nullptr);
  EXPECT_STREQ(config->lpBinaryPathName, kCommandLine);
  const unsigned char* start = block.data();
  const unsigned char* end = block.data() + needed;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(config->lpBinaryPathName);
  EXPECT_TRUE(text >= start && text + (wcslen(config->lpBinaryPathName) + 1) * sizeof(wchar_t) <= end);
  EXPECT_EQ(block[needed], 0xCD);

  EXPECT_TRUE(platform::CloseServiceHandle(service));
  EXPECT_TRUE(platform::CloseServiceHandle(manager));
}

TEST_F(Services, AMissingServiceAndAMissingRight) {
  const std::wstring name = stage::Service(kCommandLine);
  SC_HANDLE manager = platform::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(platform::OpenServiceW(manager, L"CorvaneContractMissing", SERVICE_QUERY_CONFIG),
            nullptr);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

  // Opened without the right to read the configuration: the query is refused.
  SC_HANDLE service = platform::OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS);
  ASSERT_NE(service, nullptr);
  DWORD needed = 0;
  EXPECT_FALSE(platform::QueryServiceConfigW(service, nullptr, 0, &needed));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(platform::CloseServiceHandle(service));
  EXPECT_TRUE(platform::CloseServiceHandle(manager));
}

}  // namespace
