/*
 * Checks ParseImagePath on command lines written out by hand, first for its rules and then for its
 * length bound. Each case parses into a fresh HostPathBuffer, whose marker shows which units were
 * written and whose canaries show a write past the end. The table cases compare the result, the
 * stored path and the untouched remainder. The bound cases build paths of a given length and
 * expect the same front part whether the path fits or is cut.
 */
#include "version_gate/image_path.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Must not be zero and must not occur in a case's path, or an unwritten unit could pass for a
// terminator or a stored character.
constexpr WCHAR kUntouched = 0x2A2A;
constexpr size_t kFence = 4;
constexpr WCHAR kCanary = 0xBEEF;

// The 520-unit buffer, filled with a marker, and canaries behind it.
struct HostPathBuffer {
  // The marker first fills all 524 units, then the last four are overwritten with the canary.
  HostPathBuffer() : units(kHostPathCapacity + kFence, kUntouched) {
    for (size_t index = kHostPathCapacity; index < units.size(); ++index) units[index] = kCanary;
  }
  // Looks at all 520 units, so even a lone terminator written at the front counts as a write.
  bool Untouched() const {
    for (size_t index = 0; index < kHostPathCapacity; ++index)
      if (units[index] != kUntouched) return false;
    return true;
  }
  bool FenceIntact() const {
    for (size_t index = kHostPathCapacity; index < units.size(); ++index)
      if (units[index] != kCanary) return false;
    return true;
  }
  // Reads up to the first zero unit. Neither the marker nor the canary is zero, so this may be
  // asked only after a parse that stored a terminated path.
  std::wstring Text() const { return std::wstring(units.data()); }
  std::vector<WCHAR> units;
};

// An empty stored text and a null one mean different things: blanks alone succeed and write just a
// terminator, while empty quotes fail and write nothing.
struct ParseCase {
  const char* name;
  const wchar_t* commandLine;  // nullptr: no command line at all
  bool result;
  const wchar_t* stored;  // nullptr: the buffer is not written
};

// GoogleTest finds this overload through the type's namespace and shows the case name in a failure
// message instead of raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class ParseImagePathTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseImagePathTable, ExtractsTheProgramPath) {
  const ParseCase& c = GetParam();
  HostPathBuffer buffer;
  EXPECT_EQ(ParseImagePath(c.commandLine, buffer.units.data()), c.result);
  if (c.stored == nullptr) {
    EXPECT_TRUE(buffer.Untouched());
  } else {
    EXPECT_EQ(buffer.Text(), c.stored);
    // Only the path and its terminator are written.
    const size_t length = wcslen(c.stored);
    for (size_t index = length + 1; index < kHostPathCapacity; ++index) {
      // Stops at the first stray unit, since one overlong write would otherwise report hundreds of
      // them.
      ASSERT_EQ(buffer.units[index], kUntouched) << index;
    }
  }
  EXPECT_TRUE(buffer.FenceIntact());
}

// The names become parts of test names, so they must be unique and free of blanks and punctuation.
// The two Tools cases show the suffix rule from both sides: ".exe" before a blank ends the path at
// once, ".exe" before a dot does not, and the search goes on to the next one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseImagePathTable,
    ::testing::Values(
        ParseCase{"QuotedWithArguments",
                  L"\"C:\\Program Files\\Corvane\\Corvane.Host.exe\" -service", true,
                  L"C:\\Program Files\\Corvane\\Corvane.Host.exe"},
        ParseCase{"ExecutableFormBeforeFirstBlank",
                  L"C:\\Program Files\\Corvane\\Corvane.Host.exe -service", true,
                  L"C:\\Program Files\\Corvane\\Corvane.Host.exe"},
        ParseCase{"SuffixInUpperCase", L"C:\\Program Files\\Corvane\\CORVANE.HOST.EXE /run", true,
                  L"C:\\Program Files\\Corvane\\CORVANE.HOST.EXE"},
        ParseCase{"SuffixBeforeTab", L"C:\\Corvane\\Corvane.Host.exe\t-k", true,
                  L"C:\\Corvane\\Corvane.Host.exe"},
        ParseCase{"LeadingBlanksAndTabsBeforeQuote", L" \t \t\"C:\\Corvane\\Corvane.Host.exe\"", true,
                  L"C:\\Corvane\\Corvane.Host.exe"},
        ParseCase{"ClosingQuoteDirectlyFollowed", L"\"C:\\Corvane\\Corvane.Host.exe\"-k", true,
                  L"C:\\Corvane\\Corvane.Host.exe"},
        ParseCase{"NoSuffixFirstBlank", L"C:\\Corvane\\host -k", true, L"C:\\Corvane\\host"},
        ParseCase{"NoSuffixWhole", L"C:\\Corvane\\host", true, L"C:\\Corvane\\host"},
        ParseCase{"NoSuffixTabDoesNotEnd", L"C:\\Corvane\\host\t-k", true,
                  L"C:\\Corvane\\host\t-k"},
        ParseCase{"FirstQualifyingSuffixWins", L"C:\\Tools.exe pack\\Corvane.Host.exe", true,
                  L"C:\\Tools.exe"},
        ParseCase{"SuffixInsideANameDoesNotEnd", L"C:\\Tools.exe.d\\Corvane.Host.exe", true,
                  L"C:\\Tools.exe.d\\Corvane.Host.exe"},
        ParseCase{"SuffixFollowedByDotFallsBackToBlank", L"C:\\Corvane\\Corvane.Host.exe.bak -k",
                  true, L"C:\\Corvane\\Corvane.Host.exe.bak"},
        ParseCase{"EmptyQuotes", L"\"\" -k", false, nullptr},
        ParseCase{"UnclosedQuote", L"\"C:\\Corvane\\Corvane.Host.exe -k", false, nullptr},
        ParseCase{"OnlyBlanksAndTabs", L" \t  \t", true, L""},
        ParseCase{"Empty", L"", false, nullptr},
        ParseCase{"Absent", nullptr, false, nullptr},
        // Beyond the table: the suffix as the very last characters, mixed case, after a blank.
        ParseCase{"MixedCaseSuffixAtEnd", L"  C:\\a b\\x.ExE", true, L"C:\\a b\\x.ExE"},
        ParseCase{"LoneQuote", L"\"", false, nullptr},
        ParseCase{"SuffixAloneIsAPath", L".exe -k", true, L".exe"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// The length is that of the path alone, without quotes or arguments. It must be at least 7, the
// characters of the drive prefix and the suffix together.
struct BoundCase {
  const char* name;
  size_t pathLength;
  bool quoted;
  bool result;
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class ParseImagePathBounds : public ::testing::TestWithParam<BoundCase> {};

// A path of 519 characters is the longest that fits; from 520 on the front 519 are left behind and
// the answer is false, in the quoted form and the executable form alike.
TEST_P(ParseImagePathBounds, KeepsAtMost519Characters) {
  const BoundCase& c = GetParam();
  std::wstring path = L"C:\\";
  // The 3 and 4 are the lengths of the prefix and of ".exe": for 519 this leaves 512 letters
  // between them.
  path += std::wstring(c.pathLength - 3 - 4, L'p');
  path += L".exe";
  ASSERT_EQ(path.size(), c.pathLength);
  const std::wstring commandLine = c.quoted ? L"\"" + path + L"\" -k" : path + L" -k";
  HostPathBuffer buffer;
  EXPECT_EQ(ParseImagePath(commandLine.c_str(), buffer.units.data()), c.result);
  // One expression serves both outcomes, because substr stops at the end of a shorter string: 518
  // characters come back whole, 900 come back as the first 519.
  EXPECT_EQ(buffer.Text(), path.substr(0, kHostPathCapacity - 1));
  EXPECT_TRUE(buffer.FenceIntact());
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseImagePathBounds,
                         ::testing::Values(BoundCase{"Unquoted518", 518, false, true},
                                           BoundCase{"Unquoted519", 519, false, true},
                                           BoundCase{"Unquoted520", 520, false, false},
                                           BoundCase{"Unquoted900", 900, false, false},
                                           BoundCase{"Quoted519", 519, true, true},
                                           BoundCase{"Quoted520", 520, true, false},
                                           BoundCase{"Quoted521", 521, true, false}),
                         [](const ::testing::TestParamInfo<BoundCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ParseImagePathBounds, FirstBlankAndWholeFormsAt520) {
  // Neither text contains ".exe", so the parse takes the forms that the parameterised cases above
  // leave out: the whole line, and the part before the first blank.
  const std::wstring path519(519, L'w');
  const std::wstring path520(520, L'w');
  HostPathBuffer whole519;
  EXPECT_TRUE(ParseImagePath(path519.c_str(), whole519.units.data()));
  EXPECT_EQ(whole519.Text(), path519);
  HostPathBuffer blank520;
  EXPECT_FALSE(ParseImagePath((path520 + L" arg").c_str(), blank520.units.data()));
  // The shorter text equals the first 519 characters of the longer one and so doubles as the
  // expected cut path.
  EXPECT_EQ(blank520.Text(), path519);
  EXPECT_TRUE(blank520.FenceIntact());
}

}  // namespace
