#include "carry_over/folder_name.h"

#include <gtest/gtest.h>

namespace {

struct FolderCase {
  const wchar_t* first;
  const wchar_t* second;
  bool same;
};

TEST(IsSameFolder, IgnoresTheCaseOfAToZAndTrailingBackslashes) {
  const FolderCase cases[] = {
      {L"C:\\Program Files\\Corvane", L"C:\\Program Files\\Corvane", true},
      {L"C:\\Program Files\\Corvane\\", L"C:\\Program Files\\Corvane", true},
      {L"C:\\Program Files\\Corvane", L"c:\\PROGRAM FILES\\corvane\\\\", true},
      {L"C:\\", L"C:", true},
      {L"C:\\Program Files\\Corvane", L"C:\\Program Files\\Corvane2", false},
      {L"C:\\Program Files\\Corvane", L"C:\\Program Files (x86)\\Corvane", false},
      {L"C:\\Program Files\\Corvane", L"D:\\Program Files\\Corvane", false},
      // Only a backslash is a separator here; the file system may read others alike, the names not.
      {L"C:\\Corvane/", L"C:\\Corvane", false},
      {L"C:\\Corvane ", L"C:\\Corvane", false},
      {L"C:\\Corvane", L"", false},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(std::wstring(c.first) + L" | " + c.second);
    EXPECT_EQ(IsSameFolder(c.first, c.second), c.same);
    EXPECT_EQ(IsSameFolder(c.second, c.first), c.same);
  }
}

}  // namespace
