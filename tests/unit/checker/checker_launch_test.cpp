/*
 * These tests run the launcher against a fake Windows and judge it by what the fake recorded: the
 * log, the property reads, the process starts, the waits and the terminations. A test sets
 * properties and places a program, scripts how the process behaves or which call fails, calls
 * RunDbvetterLaunch once and then compares the records. Launch holds the shared setup and turns
 * the journal into a story that can be compared line by line, so the order of calls is checked as
 * well as their presence. UiLevel and Outcome feed tables of cases through that fixture.
 */
#include "checker/checker_launch.h"

#include <string>
#include <vector>

#include "expected/product_facts.h"
#include "fake_windows/fake_windows_test.h"

namespace {

using Strings = std::vector<std::wstring>;

// Both limits feed the expected journal lines as well as the expected wait lists, so a changed
// limit has to be changed in one place only.
constexpr DWORD kLimit = expected::kCheckerTimeLimitMs;
constexpr DWORD kEndWait = expected::kCheckerEndWaitMs;
// This is how the journal words a wait once the handle number is removed; the limit itself stays,
// which lets a story tell the first wait from the second.
const std::wstring kWaitForTheLimit = L"WaitForSingleObject process " + std::to_wstring(kLimit);
const std::wstring kWaitForTheEnd = L"WaitForSingleObject process " + std::to_wstring(kEndWait);

const std::wstring kChecker = L"C:\\Program Files\\Corvane Kit\\Dbvetter.exe";
// The path is quoted because it contains a space, and the quotes are part of the text the tests
// compare.
const std::wstring kPlainCommandLine = L"\"" + kChecker + L"\" -CAcertificate_has_client_auth";
const std::wstring kSilentCommandLine =
    L"\"" + kChecker + L"\" -silent -CAcertificate_has_client_auth";
const std::wstring kNotFound =
    L"RunDbvetterLaunch: Dbvetter.exe not found (AI_DBVETTER.EXE, AI_PREREQFILES, "
    L"%TEMP%\\{ProductCode}, SOURCEDIR, or OriginalDatabase folder)";
const std::wstring kGenericReason = L"Dbvetter reported a failure (see Dbvetter log for details).";

// The fixture inherits the fake world, so properties, files, scripted failures and recorded calls
// are all reached through world.
class Launch : public FakeWindowsTest {
 protected:
  // AI_DBVETTER.EXE is the first property the locator reads, so setting it with an existing
  // program ends the search at once and no other place needs a value.
  void PlaceChecker() {
    world->properties[L"AI_DBVETTER.EXE"] = kChecker;
    world->AddProgram(kChecker);
  }

  // The log lines and the process calls in the order they happened, handle numbers left out.
  Strings Story() const {
    // Entries with other prefixes, such as file tests, are left out, so a change in how the
    // checker is searched for does not disturb the stories of how it is run.
    static const wchar_t* const kKept[] = {L"log: ",          L"CreateProcessW ",
                                          L"WaitForSingleObject ", L"TerminateProcess ",
                                          L"GetExitCodeProcess ", L"open process#",
                                          L"open thread#",   L"close process#",
                                          L"close thread#",  L"close handle#"};
    Strings story;
    for (const std::wstring& entry : world->journal) {
      for (const wchar_t* prefix : kKept) {
        if (entry.rfind(prefix, 0) == 0) {
          story.push_back(WithoutNumbers(entry));
          break;
        }
      }
    }
    return story;
  }

  // Handle numbers depend on how many handles were opened before, so they are cut out.
  // "TerminateProcess process#4 exit=1" becomes "TerminateProcess process exit=1": the # and the
  // digits right behind it go, the blank ends the skipping, and later digits stay.
  static std::wstring WithoutNumbers(const std::wstring& entry) {
    // Log lines are returned untouched, because a # or a number in them is part of the wording
    // under test.
    if (entry.rfind(L"log: ", 0) == 0) return entry;
    std::wstring plain;
    bool skipping = false;
    for (wchar_t character : entry) {
      if (character == L'#') {
        skipping = true;
        continue;
      }
      if (skipping && character >= L'0' && character <= L'9') continue;
      skipping = false;
      plain += character;
    }
    return plain;
  }
};

// The result is a failure, yet the last line lacks the "(failed)" that the other failures with an
// end line carry.
TEST_F(Launch, NotFoundEndsWithThePlainEndLine) {
  EXPECT_EQ(RunDbvetterLaunch(fake::kSession), static_cast<UINT>(ERROR_INSTALL_FAILURE));
  EXPECT_EQ(world->log, (Strings{L"Begin RunDbvetterLaunch", kNotFound, L"End RunDbvetterLaunch"}));
  EXPECT_TRUE(world->processes.starts.empty());
  // UILevel only matters for the command line, so it must not be read when there is nothing to
  // start.
  for (const std::wstring& name : world->propertyReads) {
    EXPECT_NE(name, L"UILevel");
  }
}

// No UILevel is set here, so the plain command line is expected. Every argument of CreateProcessW
// is checked, including those that must be left null.
TEST_F(Launch, StartsTheCheckerHiddenWithNothingInherited) {
  PlaceChecker();
  ASSERT_EQ(RunDbvetterLaunch(fake::kSession), static_cast<UINT>(ERROR_SUCCESS));
  ASSERT_EQ(world->processes.starts.size(), 1u);
  const fake::ProcessStart& start = world->processes.starts[0];
  EXPECT_TRUE(start.applicationNameGiven);
  EXPECT_EQ(start.applicationName, kChecker);
  EXPECT_TRUE(start.commandLineGiven);
  EXPECT_EQ(start.commandLine, kPlainCommandLine);
  EXPECT_FALSE(start.processAttributesGiven);
  EXPECT_FALSE(start.threadAttributesGiven);
  EXPECT_EQ(start.inheritHandles, FALSE);
  EXPECT_EQ(start.creationFlags, static_cast<DWORD>(CREATE_NO_WINDOW));
  EXPECT_FALSE(start.environmentGiven);
  EXPECT_FALSE(start.currentDirectoryGiven);
  EXPECT_TRUE(start.startupInfoGiven);
  // STARTUPINFOW takes 104 bytes in a 64-bit build and 68 in a 32-bit one, so this expectation
  // holds for 64-bit only.
  EXPECT_EQ(start.startupSize, 104u);
  EXPECT_EQ(start.startupFlags, static_cast<DWORD>(STARTF_USESHOWWINDOW));
  EXPECT_EQ(start.showWindow, SW_HIDE);
  EXPECT_TRUE(start.startupRestZero);
  EXPECT_TRUE(start.processInformationZero);
  // One wait with the full limit is expected; a second entry would mean the launcher went down the
  // termination path.
  EXPECT_EQ(world->processes.waitLimits, std::vector<DWORD>{kLimit});
  EXPECT_TRUE(world->JournalOf(L"HeapAlloc").empty());
}

// The flag set tells an absent property from an empty one, and shown is the number the log must
// print, which can differ from the text in value.
struct UiLevelCase {
  const char* name;
  bool set;
  std::wstring value;
  std::wstring shown;
  bool silent;
};

// GoogleTest finds this overload by its name and prints the case name in a failure message instead
// of the raw bytes of the struct.
void PrintTo(const UiLevelCase& c, std::ostream* out) { *out << c.name; }

class UiLevel : public Launch, public ::testing::WithParamInterface<UiLevelCase> {};

TEST_P(UiLevel, DecidesTheSilentOptionAndIsLoggedAsRead) {
  const UiLevelCase& c = GetParam();
  PlaceChecker();
  if (c.set) world->properties[L"UILevel"] = c.value;
  ASSERT_EQ(RunDbvetterLaunch(fake::kSession), static_cast<UINT>(ERROR_SUCCESS));
  ASSERT_GE(world->log.size(), 2u);
  EXPECT_EQ(world->log[1],
            L"RunDbvetterLaunch: UILevel=" + c.shown + L" checkerSilent=" + (c.silent ? L"Y" : L"N"));
  ASSERT_EQ(world->processes.starts.size(), 1u);
  EXPECT_EQ(world->processes.starts[0].commandLine, c.silent ? kSilentCommandLine : kPlainCommandLine);
}

// The silent answers agree with comparing the low five bits with 2: 34 is 32+2 and 66 is 64+2, so
// both are silent, while 18 keeps its 16 and is not. -30 wraps to 4294967266, whose low five bits
// are 2 again. Too large a number stops at 4294967295. Text without digits gives 0, but an absent,
// empty or sixteen-character value gives the default 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, UiLevel,
    ::testing::Values(UiLevelCase{"absent", false, L"", L"5", false},
                      UiLevelCase{"empty", true, L"", L"5", false},
                      UiLevelCase{"none", true, L"2", L"2", true},
                      UiLevelCase{"basic", true, L"3", L"3", false},
                      UiLevelCase{"full", true, L"5", L"5", false},
                      UiLevelCase{"none_with_32", true, L"34", L"34", true},
                      UiLevelCase{"none_with_64", true, L"66", L"66", true},
                      UiLevelCase{"basic_with_64", true, L"67", L"67", false},
                      UiLevelCase{"sixteen_and_two", true, L"18", L"18", false},
                      UiLevelCase{"not_a_number", true, L"quiet", L"0", false},
                      UiLevelCase{"leading_blanks", true, L"   2", L"2", true},
                      UiLevelCase{"trailing_letters", true, L"34qn", L"34", true},
                      UiLevelCase{"minus_thirty", true, L"-30", L"4294967266", true},
                      UiLevelCase{"overflow", true, L"99999999999", L"4294967295", false},
                      UiLevelCase{"fifteen_characters", true, L"000000000000066", L"66", true},
                      UiLevelCase{"sixteen_characters", true, L"0000000000000066", L"5", false}),
    [](const ::testing::TestParamInfo<UiLevelCase>& info) { return std::string(info.param.name); });

// A case first scripts the fake process and its failures, then lists what must follow. The rows
// fill the fields by position, so a new field belongs at the end with a default, as the last two
// have.
struct OutcomeCase {
  const char* name;
  // The scripted world.
  const char* failingOperation;  // nullptr: nothing fails
  DWORD failureCode;
  bool hangs;
  // A run time equal to the limit still counts as finished in time; one millisecond more is a
  // time-out.
  DWORD runsForMs;
  DWORD exitCode;
  // What the action does after the UILevel line.
  UINT result;
  Strings story;
  std::vector<DWORD> waitLimits;
  // Each entry is the exit code handed to TerminateProcess, so an empty list means the checker was
  // left to end by itself.
  std::vector<UINT> terminations;
  const char* alsoFailing = nullptr;  // a second operation scripted to fail
  DWORD alsoFailingCode = 0;
};

// It is built from two strings defined above it and must stay below them, since globals in one
// source file are initialised in the order of their definition.
const std::wstring kStart = L"CreateProcessW " + kChecker + L" | " + kPlainCommandLine;

// The exit code is read while the process handle is still open, and both handles are closed before
// the result is logged. The lines passed in follow those eight common ones.
Strings EndedWith(DWORD exitCode, const Strings& lines) {
  Strings story = {kStart,
                   L"open process",
                   L"open thread",
                   kWaitForTheLimit,
                   L"GetExitCodeProcess process",
                   L"close thread",
                   L"close process",
                   L"log: RunDbvetterLaunch: checker exit=" + std::to_wstring(exitCode)};
  story.insert(story.end(), lines.begin(), lines.end());
  return story;
}

// The exit code shows up twice, first in the plain exit line and then in the failure line with its
// reason.
Strings Failed(DWORD exitCode, const std::wstring& reason) {
  return EndedWith(exitCode, {L"log: RunDbvetterLaunch: FAILURE exit=" + std::to_wstring(exitCode) +
                                  L" - " + reason,
                              L"log: End RunDbvetterLaunch (failed)"});
}

// The time-out is logged before the termination, and the second, separate wait gives the process
// time to end before its handle is closed. No exit code is read, so no reason line appears.
const Strings kTimedOut = {kStart,
                           L"open process",
                           L"open thread",
                           kWaitForTheLimit,
                           std::wstring(L"log: ") + expected::kCheckerTimedOutLine,
                           L"TerminateProcess process exit=1",
                           kWaitForTheEnd,
                           L"close thread",
                           L"close process",
                           L"log: End RunDbvetterLaunch (failed)"};

// This differs from the time-out story only in the logged line; err=6 is ERROR_INVALID_HANDLE.
const Strings kWaitFailed = {kStart,
                             L"open process",
                             L"open thread",
                             kWaitForTheLimit,
                             L"log: RunDbvetterLaunch: WaitForSingleObject failed err=6",
                             L"TerminateProcess process exit=1",
                             kWaitForTheEnd,
                             L"close thread",
                             L"close process",
                             L"log: End RunDbvetterLaunch (failed)"};

// Codes 20 and 30 have reasons of their own; their neighbour 21 and code 1 show that others get
// the generic one. The crash code 0xC0000005 must be printed unsigned, as 3221225477. When the
// start fails with ERROR_BAD_EXE_FORMAT, which is 193, no handle exists, so the story stops at
// that line with no wait, no close and no end line.
std::vector<OutcomeCase> OutcomeCases() {
  return {
      {"exit_0", nullptr, 0, false, 0, 0, ERROR_SUCCESS,
       EndedWith(0, {L"log: End RunDbvetterLaunch"}), {kLimit}, {}},
      {"exit_0_at_the_last_moment", nullptr, 0, false, kLimit, 0, ERROR_SUCCESS,
       EndedWith(0, {L"log: End RunDbvetterLaunch"}), {kLimit}, {}},
      {"exit_20", nullptr, 0, false, 0, 20, ERROR_INSTALL_FAILURE,
       Failed(20, L"MongoDB TLS configuration missing; Corvane requires TLS."), {kLimit}, {}},
      {"exit_30", nullptr, 0, false, 0, 30, ERROR_INSTALL_FAILURE,
       Failed(30, L"MongoDB certificate missing Client Authentication (EKU) extension."), {kLimit},
       {}},
      {"exit_1", nullptr, 0, false, 0, 1, ERROR_INSTALL_FAILURE, Failed(1, kGenericReason),
       {kLimit}, {}},
      {"exit_21", nullptr, 0, false, 0, 21, ERROR_INSTALL_FAILURE, Failed(21, kGenericReason),
       {kLimit}, {}},
      {"crashed", nullptr, 0, false, 0, 0xC0000005, ERROR_INSTALL_FAILURE,
       Failed(3221225477u, kGenericReason), {kLimit}, {}},
      // The checker said 0, but the code could not be read: the preset 1 stands.
      {"exit_code_unreadable", "GetExitCodeProcess", ERROR_ACCESS_DENIED, false, 0, 0,
       ERROR_INSTALL_FAILURE, Failed(1, kGenericReason), {kLimit}, {}},
      {"start_fails", "CreateProcessW", ERROR_BAD_EXE_FORMAT, false, 0, 0, ERROR_INSTALL_FAILURE,
       {kStart, L"log: RunDbvetterLaunch: CreateProcessW failed err=193"}, {}, {}},
      {"hangs", nullptr, 0, true, 0, 0, ERROR_INSTALL_FAILURE, kTimedOut, {kLimit, kEndWait}, {1}},
      {"runs_past_the_limit", nullptr, 0, false, kLimit + 1, 0, ERROR_INSTALL_FAILURE, kTimedOut,
       {kLimit, kEndWait}, {1}},
      // The checker is terminated as after a time-out, so it cannot run on after the answer.
      {"wait_fails", "WaitForSingleObject", ERROR_INVALID_HANDLE, false, 0, 0,
       ERROR_INSTALL_FAILURE, kWaitFailed, {kLimit, kEndWait}, {1}},
      // The line keeps the wait's error, read before the termination could change it.
      {"wait_and_termination_fail", "WaitForSingleObject", ERROR_INVALID_HANDLE, false, 0, 0,
       ERROR_INSTALL_FAILURE, kWaitFailed, {kLimit, kEndWait}, {1}, "TerminateProcess",
       ERROR_ACCESS_DENIED},
  };
}

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class Outcome : public Launch, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcome, LogsTheOutcomeAndClosesBothHandlesThreadFirst) {
  const OutcomeCase& c = GetParam();
  PlaceChecker();
  // Failures are keyed by the name of the Windows call; a call without an entry is not scripted to
  // fail.
  if (c.failingOperation != nullptr) world->failures[c.failingOperation] = c.failureCode;
  if (c.alsoFailing != nullptr) world->failures[c.alsoFailing] = c.alsoFailingCode;
  world->processes.hangs = c.hangs;
  world->processes.runsForMs = c.runsForMs;
  world->processes.exitCode = c.exitCode;

  EXPECT_EQ(RunDbvetterLaunch(fake::kSession), c.result);

  // These two lines are the same for each case, because UILevel is never set here and falls back
  // to 5.
  Strings story = {L"log: Begin RunDbvetterLaunch",
                   L"log: RunDbvetterLaunch: UILevel=5 checkerSilent=N"};
  story.insert(story.end(), c.story.begin(), c.story.end());
  // Comparing the whole sequence also catches an extra call or a changed order, such as closing
  // the process before the thread.
  EXPECT_EQ(Story(), story);
  EXPECT_EQ(world->processes.waitLimits, c.waitLimits);
  EXPECT_EQ(world->processes.terminations, c.terminations);
  // The teardown fails on any handle left open or closed twice.
}

INSTANTIATE_TEST_SUITE_P(Cases, Outcome, ::testing::ValuesIn(OutcomeCases()),
                         [](const ::testing::TestParamInfo<OutcomeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
