// GetFileVersionInfoSizeW, GetFileVersionInfoW into a block of the process heap, and
// VerQueryValueW's root block, as the minimum-version gate reads a file version.
#include <vector>

#include "fixture_versions.h"
#include "platform/contract.h"
#include "platform/platform.h"

namespace {

using contract::Answer;
using contract::Expected;

class VersionResources : public contract::Case {};

TEST_F(VersionResources, TheRootBlockPointsIntoTheCallersBlock) {
  const std::wstring program = stage::Root() + L"\\Corvane.Host.exe";
  stage::Program(program, stage::Version::BelowMinimum);
  DWORD handle = 7;
  const DWORD size = platform::GetFileVersionInfoSizeW(program.c_str(), &handle);
  ASSERT_GT(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(handle, 0u);
  const HANDLE heap = platform::GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(platform::GetProcessHeap(), heap);
  unsigned char* block = static_cast<unsigned char*>(platform::HeapAlloc(heap, 0, size));
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(platform::GetFileVersionInfoW(program.c_str(), 0, size, block));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(platform::VerQueryValueW(block, L"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const unsigned char* at = reinterpret_cast<const unsigned char*>(fixed);
  EXPECT_TRUE(at >= block && at + sizeof(VS_FIXEDFILEINFO) <= block + size);
  EXPECT_EQ(fixed->dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
  EXPECT_EQ(fixed->dwFileVersionMS, fixture_versions::kHostBelowMinimum.ms);
  EXPECT_EQ(fixed->dwFileVersionLS, fixture_versions::kHostBelowMinimum.ls);
  EXPECT_TRUE(platform::HeapFree(heap, 0, block));
}

struct UnreadableCase {
  const char* name;
  std::wstring path;
  Answer error;
};

TEST_F(VersionResources, FilesWithoutOne) {
  const std::wstring root = stage::Root();
  stage::Program(root + L"\\plain.exe");
  stage::Folder(root + L"\\folder.exe");
  const std::vector<UnreadableCase> cases = {
      // Windows answers ERROR_RESOURCE_TYPE_NOT_FOUND (the documentation names no code), Wine
      // ERROR_RESOURCE_DATA_NOT_FOUND. The fake answers as Windows; the library reads no code here.
      {"no version resource", root + L"\\plain.exe",
       Answer{ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_DATA_NOT_FOUND, false}},
      {"a folder", root + L"\\folder.exe", contract::Agreed(ERROR_ACCESS_DENIED)},
      {"missing", root + L"\\missing.exe", contract::Agreed(ERROR_FILE_NOT_FOUND)},
  };
  for (const UnreadableCase& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD handle = 7;
    EXPECT_EQ(platform::GetFileVersionInfoSizeW(c.path.c_str(), &handle), 0u);
    EXPECT_EQ(platform::GetLastError(), Expected(c.error));
    EXPECT_EQ(handle, 0u);
  }
}

// The version calls open the file by its name, so the documented limit on names of 260 characters
// or more holds for them too (see files_contract.cpp); Wine reads the resource.
TEST_F(VersionResources, NamesOf260CharactersAndMore) {
  const std::wstring folder = stage::Root() + L"\\" + std::wstring(250, L'd');
  stage::Folder(folder);
  const std::wstring program = folder + L"\\Corvane.Host.exe";
  stage::Program(program, stage::Version::BelowMinimum);
  DWORD handle = 7;
  const DWORD size = platform::GetFileVersionInfoSizeW(program.c_str(), &handle);
  const DWORD error = platform::GetLastError();
  EXPECT_EQ(static_cast<DWORD>(size != 0), Expected(Answer{FALSE, TRUE, false}));
  if (size == 0) {
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  }
}

}  // namespace
