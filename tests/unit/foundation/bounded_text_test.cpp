#include "foundation/bounded_text.h"

#include <gtest/gtest.h>

#include <wchar.h>
#include <windows.h>

#include <string>

namespace {

constexpr WCHAR kCanary = 0xBEEF;

// A buffer of the given capacity followed by canary units that no call may touch.
struct FencedBuffer {
  explicit FencedBuffer(size_t capacity) : capacity(capacity), units(capacity + 4, kCanary) {}
  WCHAR* data() { return units.data(); }
  std::wstring Text() const { return std::wstring(units.data()); }
  bool FenceIntact() const {
    for (size_t index = capacity; index < units.size(); ++index) {
      if (units[index] != kCanary) return false;
    }
    return true;
  }
  size_t capacity;
  std::wstring units;
};

struct FormatCase {
  size_t capacity;
  std::wstring text;
  TextStatus status;
  std::wstring stored;
};

class FormatBoundedCapacity : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatBoundedCapacity, StoresWhatFitsAndSaysWhetherItWasCut) {
  const FormatCase& c = GetParam();
  FencedBuffer buffer(c.capacity);
  EXPECT_EQ(FormatBounded(buffer.data(), c.capacity, L"%s", c.text.c_str()), c.status);
  EXPECT_EQ(buffer.Text(), c.stored);
  EXPECT_TRUE(buffer.FenceIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatBoundedCapacity,
    ::testing::Values(FormatCase{5, L"abcd", S_OK, L"abcd"},
                      FormatCase{5, L"abcde", STRSAFE_E_INSUFFICIENT_BUFFER, L"abcd"},
                      FormatCase{5, L"abc", S_OK, L"abc"},
                      FormatCase{1, L"", S_OK, L""},
                      FormatCase{1, L"x", STRSAFE_E_INSUFFICIENT_BUFFER, L""},
                      FormatCase{3, L"\x00E9\x4E2D\xD83D\xDE00", STRSAFE_E_INSUFFICIENT_BUFFER,
                                 L"\x00E9\x4E2D"}));

TEST(FormatBounded, CapacityZeroTouchesNothing) {
  WCHAR buffer[2] = {L'q', L'q'};
  EXPECT_EQ(FormatBounded(buffer, 0, L"text"), E_INVALIDARG);
  EXPECT_EQ(buffer[0], L'q');
}

TEST(FormatBounded, CapacityAboveTheLimitEmptiesTheBuffer) {
  WCHAR buffer[2] = {L'q', L'q'};
  EXPECT_EQ(FormatBounded(buffer, size_t(1) << 31, L"text"), E_INVALIDARG);
  EXPECT_EQ(buffer[0], L'\0');
  EXPECT_EQ(buffer[1], L'q');
}

TEST(FormatBounded, CapacityAtTheLimitIsAccepted) {
  WCHAR buffer[8] = {};
  EXPECT_EQ(FormatBounded(buffer, 0x7FFFFFFF, L"t%sxt", L"e"), S_OK);
  EXPECT_EQ(std::wstring(buffer), L"text");
  EXPECT_EQ(FormatBounded(buffer, 0x80000000u, L"text"), E_INVALIDARG);
  EXPECT_EQ(buffer[0], L'\0');
}

struct FormatTextCase {
  const wchar_t* format;
  TextStatus status;
  std::wstring stored;
};

class FormatBoundedFormats : public ::testing::TestWithParam<FormatTextCase> {};

// Each format ends where a page ends and the next page cannot be read: a call that looked past
// the format's terminator would crash the program.
TEST_P(FormatBoundedFormats, ReadsNoFurtherThanTheTerminator) {
  const FormatTextCase& c = GetParam();
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  const size_t page = system.dwPageSize;
  unsigned char* pages = static_cast<unsigned char*>(
      VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD previous = 0;
  ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &previous));
  const size_t units = wcslen(c.format) + 1;
  WCHAR* format = reinterpret_cast<WCHAR*>(pages + page) - units;
  for (size_t index = 0; index < units; ++index) format[index] = c.format[index];

  FencedBuffer buffer(32);
  EXPECT_EQ(FormatBounded(buffer.data(), 32, format), c.status);
  EXPECT_EQ(buffer.Text(), c.stored);
  EXPECT_TRUE(buffer.FenceIntact());
  VirtualFree(pages, 0, MEM_RELEASE);
}

// A lone percent sign at the end is copied; a directive that cannot be written fails the format
// though the buffer has room, keeping the text before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatBoundedFormats,
    ::testing::Values(FormatTextCase{L"ab%", S_OK, L"ab%"},
                      FormatTextCase{L"%", S_OK, L"%"},
                      FormatTextCase{L"ab%x", STRSAFE_E_INSUFFICIENT_BUFFER, L"ab"},
                      FormatTextCase{L"ab%xcd", STRSAFE_E_INSUFFICIENT_BUFFER, L"ab"},
                      FormatTextCase{L"ab%l", STRSAFE_E_INSUFFICIENT_BUFFER, L"ab"},
                      FormatTextCase{L"100%%", STRSAFE_E_INSUFFICIENT_BUFFER, L"100"}));

TEST(FormatBounded, WritesEachDirective) {
  WCHAR buffer[128];
  EXPECT_EQ(FormatBounded(buffer, 128, L"[%s|%d|%d|%u|%lu]", L"\x00FCnicode \x4E2D", -2147483647 - 1,
                          42, 4294967295u, static_cast<unsigned long>(3221225477u)),
            S_OK);
  EXPECT_EQ(std::wstring(buffer), L"[\x00FCnicode \x4E2D|-2147483648|42|4294967295|3221225477]");
}

TEST(FormatBounded, CopiesTextAroundDirectives) {
  WCHAR buffer[64];
  EXPECT_EQ(FormatBounded(buffer, 64, L"%s\\Dbvetter.exe", L"C:\\x y"), S_OK);
  EXPECT_EQ(std::wstring(buffer), L"C:\\x y\\Dbvetter.exe");
}

TEST(CopyBounded, CapacityBoundary) {
  const std::wstring fits(259, L'a');
  const std::wstring tooLong(260, L'b');
  FencedBuffer first(260);
  EXPECT_EQ(CopyBounded(first.data(), 260, fits.c_str()), S_OK);
  EXPECT_EQ(first.Text(), fits);
  FencedBuffer second(260);
  EXPECT_EQ(CopyBounded(second.data(), 260, tooLong.c_str()), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(second.Text(), std::wstring(259, L'b'));
  EXPECT_TRUE(first.FenceIntact());
  EXPECT_TRUE(second.FenceIntact());
}

TEST(CopyBounded, FrontPart) {
  FencedBuffer buffer(12);
  EXPECT_EQ(CopyBounded(buffer.data(), 12, L"C:\\a.exe -k", 8), S_OK);
  EXPECT_EQ(buffer.Text(), L"C:\\a.exe");
  EXPECT_EQ(CopyBounded(buffer.data(), 12, L"C:\\a.exe -k", 7), S_OK);
  EXPECT_EQ(buffer.Text(), L"C:\\a.ex");
  // A front part of exactly the capacity does not fit, though its end comes next.
  FencedBuffer exact(8);
  EXPECT_EQ(CopyBounded(exact.data(), 8, L"12345678", 8), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(exact.Text(), L"1234567");
  EXPECT_TRUE(buffer.FenceIntact());
  EXPECT_TRUE(exact.FenceIntact());
}

TEST(AppendBounded, JoinsOrCuts) {
  FencedBuffer cut(8);
  CopyBounded(cut.data(), 8, L"C:\\dir");
  EXPECT_EQ(AppendBounded(cut.data(), 8, L"\\x"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(cut.Text(), L"C:\\dir\\");
  FencedBuffer whole(8);
  CopyBounded(whole.data(), 8, L"C:\\a");
  EXPECT_EQ(AppendBounded(whole.data(), 8, L"\\x"), S_OK);
  EXPECT_EQ(whole.Text(), L"C:\\a\\x");
  EXPECT_TRUE(cut.FenceIntact());
  EXPECT_TRUE(whole.FenceIntact());
}

TEST(AppendBounded, UnterminatedDestinationIsLeftAlone) {
  WCHAR buffer[4] = {L'a', L'b', L'c', L'd'};
  EXPECT_EQ(AppendBounded(buffer, 4, L"x"), E_INVALIDARG);
  EXPECT_EQ(std::wstring(buffer, 4), L"abcd");
}

}  // namespace
