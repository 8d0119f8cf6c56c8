#include "carry_over/dotted_version.h"

#include <gtest/gtest.h>

namespace {

struct CompareCase {
  const wchar_t* first;
  const wchar_t* second;
  int expected;
};

class CompareDottedVersionsTable : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareDottedVersionsTable, AnswersTheSignOfTheFirstAgainstTheSecond) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(CompareDottedVersions(c.first, c.second), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareDottedVersionsTable,
    ::testing::Values(
        // Missing parts count as 0.
        CompareCase{L"6.9.5.0", L"6.9.5", 0}, CompareCase{L"6.9", L"6.9.0.0", 0},
        CompareCase{L"6.9", L"6.9.0.1", -1},
        // Numbers, not text: 10 is above 9.
        CompareCase{L"6.10.0.0", L"6.9.9.9", 1}, CompareCase{L"1.2.3.4", L"1.2.3.5", -1},
        CompareCase{L"1.2.3.5", L"1.2.3.4", 1}, CompareCase{L"2.0", L"1.99.99.99", 1},
        CompareCase{L"007.1", L"7.1", 0},
        // Signs are read.
        CompareCase{L"-1.0", L"0.0", -1}, CompareCase{L"0.0", L"-1.0", 1},
        CompareCase{L"-2.0", L"-1.0", -1}, CompareCase{L"+1.0", L"1.0", 0},
        CompareCase{L"1.-2", L"1.0", -1},
        // Leading blanks before a number are skipped; a blank before a dot stops the scan.
        CompareCase{L" 6. 9", L"6.9", 0}, CompareCase{L"6 .9", L"6.0", 0},
        // Letters stop the scan; what was read stands.
        CompareCase{L"abc", L"0.0.0.0", 0}, CompareCase{L"6.9-beta", L"6.9", 0},
        CompareCase{L"6.9-beta", L"6.9.0.1", -1}, CompareCase{L"v6.9", L"0.1", -1},
        CompareCase{L"6..9", L"6.0.0.0", 0},
        // Past the fourth number nothing counts.
        CompareCase{L"6.9.5.0.7", L"6.9.5.0", 0}, CompareCase{L"1.2.3.4.9", L"1.2.3.5", -1},
        // Empty texts.
        CompareCase{L"1.0", L"", 1}, CompareCase{L"0", L"", 1}, CompareCase{L"", L"1.0", -1},
        CompareCase{L"", L"", -1}, CompareCase{L"", L"abc", -1}));

}  // namespace
