#include "foundation/session.h"

#include "fake_windows/fake_windows_test.h"
#include "platform/platform.h"
#include "unit/foundation/log_line_table.h"

namespace {

using Session = FakeWindowsTest;

TEST_F(Session, LogInfoSendsTheLineInOneRecordAndClosesIt) {
  LogInfo(fake::kSession, L"Begin Something");
  EXPECT_EQ(world->log, std::vector<std::wstring>{L"Begin Something"});
  ASSERT_EQ(world->journal.size(), 3u);
  EXPECT_EQ(world->journal[0].rfind(L"open record#", 0), 0u);
  EXPECT_EQ(world->journal[1], L"log: Begin Something");
  EXPECT_EQ(world->journal[2].rfind(L"close record#", 0), 0u);
}

// The engine would put the product's name in place of [ProductName]; the line must not change.
TEST_F(Session, LogInfoPassesPercentSignsAndBracketsUnchanged) {
  world->properties[L"ProductName"] = L"Corvane MongoDB Upgrade";
  LogInfo(fake::kSession, L"look in %TEMP%\\{ProductCode} and [ProductName]");
  EXPECT_EQ(world->log, std::vector<std::wstring>{L"look in %TEMP%\\{ProductCode} and [ProductName]"});
}

// The scripted engine expands field 0 as the real one does, with values for everything the lines
// name, so a line that were not escaped would come out changed.
TEST_F(Session, LogInfoLinesComeOutOfTheEngineExactlyAsGiven) {
  world->properties[L"ProductCode"] = L"{00000000-1111-2222-3333-444444444444}";
  world->properties[L"ProductName"] = L"Corvane MongoDB Upgrade";
  world->properties[L"a"] = L"ProductCode";
  world->environment[L"PATH"] = L"C:\\Windows";
  for (const std::wstring& line : log_lines::Table()) {
    SCOPED_TRACE(std::string(line.begin(), line.end()));
    world->log.clear();
    LogInfo(fake::kSession, line.c_str());
    ASSERT_EQ(world->log.size(), 1u);
    EXPECT_EQ(world->log[0], line);
  }
}

// No line of the library is longer; one that were is cut before the first character whose escape
// does not fit, never inside an escape, which the engine would show as text.
TEST_F(Session, LogInfoCutsALongerLineAtAWholeCharacter) {
  // The letter leaves three units for the last escape: too few for its four.
  LogInfo(fake::kSession, (L"a" + std::wstring(kLongestLogLine, L'[')).c_str());
  ASSERT_EQ(world->log.size(), 1u);
  EXPECT_EQ(world->log[0], L"a" + std::wstring(kLongestLogLine - 1, L'['));
}

// A plain line needs no escapes: it is cut exactly where the escape buffer ends, after 3068 units.
TEST_F(Session, LogInfoCutsALongerPlainLineWhereTheBufferEnds) {
  LogInfo(fake::kSession, std::wstring(3069, L'p').c_str());
  LogInfo(fake::kSession, (std::wstring(3068, L'p') + L"[").c_str());
  EXPECT_EQ(world->log, (std::vector<std::wstring>{std::wstring(3068, L'p'), std::wstring(3068, L'p')}));
}

TEST_F(Session, LogInfoWithoutARecordLosesTheLineQuietly) {
  world->failures["MsiCreateRecord"] = ERROR_OUTOFMEMORY;
  LogInfo(fake::kSession, L"lost");
  world->failures.clear();
  LogInfo(fake::kSession, L"next");
  EXPECT_EQ(world->log, std::vector<std::wstring>{L"next"});
  EXPECT_TRUE(world->JournalOf(L"close record#0").empty());
}

struct ReadCase {
  const wchar_t* name;
  bool set;
  size_t length;
  UINT result;
  bool present;
};

class ReadPropertyAtCapacity : public FakeWindowsTest,
                               public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadPropertyAtCapacity, FitsOnlyBelowTheCapacity) {
  const ReadCase& c = GetParam();
  if (c.set) world->properties[L"OLDPRODUCTS"] = std::wstring(c.length, L'7');
  WCHAR value[39 + 2];
  value[39] = 0x7777;
  value[40] = 0x7777;
  for (int index = 0; index < 39; ++index) value[index] = L'x';
  const UINT result = ReadProperty(fake::kSession, L"OLDPRODUCTS", value, 39);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(IsPresent(result, value), c.present);
  if (c.present) {
    EXPECT_EQ(std::wstring(value), std::wstring(c.length, L'7'));
  }
  // Zero-filled before the read: nothing of the earlier content survives past the value.
  for (size_t index = c.present ? c.length : 38; index < 39; ++index) {
    EXPECT_EQ(value[index], L'\0');
  }
  EXPECT_EQ(value[39], 0x7777);
  EXPECT_EQ(value[40], 0x7777);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadPropertyAtCapacity,
                         ::testing::Values(ReadCase{L"38", true, 38, ERROR_SUCCESS, true},
                                           ReadCase{L"39", true, 39, ERROR_MORE_DATA, false},
                                           ReadCase{L"80", true, 80, ERROR_MORE_DATA, false},
                                           ReadCase{L"empty", true, 0, ERROR_SUCCESS, false},
                                           ReadCase{L"unset", false, 0, ERROR_SUCCESS, false}));

// The fake engine's contract that the reads rely on: copy what fits, terminate, write back the
// length, ERROR_MORE_DATA at capacity.
TEST_F(Session, FakeGetPropertyFollowsTheEngine) {
  world->properties[L"P"] = L"abcd";
  WCHAR value[4] = {L'z', L'z', L'z', L'z'};
  DWORD count = 4;
  EXPECT_EQ(platform::MsiGetPropertyW(fake::kSession, L"P", value, &count),
            static_cast<UINT>(ERROR_MORE_DATA));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::wstring(value), L"abc");
  count = 5;
  WCHAR roomy[5];
  EXPECT_EQ(platform::MsiGetPropertyW(fake::kSession, L"P", roomy, &count),
            static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::wstring(roomy), L"abcd");
}

}  // namespace
