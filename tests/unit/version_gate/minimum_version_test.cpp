/*
 * Runs the install action VerifyCorvaneMinVersion in a fake Windows world and checks its answer,
 * its log, its message box and the order of its calls. The table from GateRows feeds two suites,
 * one with the box and one that combines every row with values of the CORVANE_NO_BOX property.
 * Another suite tries versions around the minimum, and the single tests after it pin down wording,
 * heap use, long paths and the box's owner. A test arranges the world first, calls the action,
 * then reads what the world recorded; tests that loop over hosts reset the world in each pass.
 */
#include "version_gate/minimum_version.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "expected/product_facts.h"
#include "fake_windows/fake_windows_test.h"
#include "gate_world.h"
#include "version_gate/image_path.h"

namespace {

using gate::kHost;
using gate::kQuotedHost;

using expected::FileVersionLine;
using expected::GateLine;
using expected::IncompatibleText;
using expected::kCaption;
using expected::kMinimumVersion;
using expected::kNoMemoryText;
using expected::kNotInstalledText;
using expected::kNotVerifiedText;
using expected::kUnreadableText;
using expected::VersionText;

// A host below the minimum, as the fixtures' below-minimum host is.
constexpr DWORD kBelowMs = 0x00060009;
// Each DWORD packs two parts, the higher one in its upper word: 0x00060009 and 0x00040002 together
// are 6.9.4.2. The text below must be kept in step with them.
constexpr DWORD kBelowLs = 0x00040002;
const wchar_t kBelow[] = L"6.9.4.2";

const std::wstring kBegin = expected::kGateBegin;
// The image path is logged as the service holds it, quotes included, while the lines after it name
// the parsed path without them.
const std::wstring kImagePath = GateLine(std::wstring(L"service image path: ") + kQuotedHost);
const std::wstring kUsing = GateLine(std::wstring(L"using host exe from service: ") + kHost);
const std::wstring kChecking = GateLine(std::wstring(L"checking ") + kHost);
// Ends the log whenever no host could be determined, whatever the reason; the line before it tells
// the reason.
const std::wstring kResolutionFailed = GateLine(L"host resolution failed; aborting install.");

// Also the expected log for a size the action refuses as too large: it is reported in the same way
// as a query that failed.
const std::vector<std::wstring> kSizeQueryFailed = {
    kBegin, kImagePath, kUsing, kChecking, GateLine(L"GetFileVersionInfoSizeW failed; aborting install.")};
// Shared by the rows in which the root block is found but its pointer, extent or signature is not
// acceptable.
const std::vector<std::wstring> kRootBlockFailed = {
    kBegin, kImagePath, kUsing, kChecking, GateLine(L"VerQueryValue failed; aborting install.")};
const std::vector<std::wstring> kPassed = {
    kBegin, kImagePath, kUsing, kChecking, FileVersionLine(VersionText(kMinimumVersion)),
    L"End VerifyCorvaneMinVersion (OK)"};
// The bytes of a sound resource: its header and key, then the whole fixed file information.
constexpr DWORD kWholeResource = fake::kRootValueOffset + sizeof(VS_FIXEDFILEINFO);

// The service carries the quoted path and the file the bare one, so the action reaches the file
// only if it strips the quotes.
void WithHost(fake::World& world, DWORD fileVersionMs, DWORD fileVersionLs) {
  gate::InstallService(world, kQuotedHost);
  gate::AddHost(world, kHost, fileVersionMs, fileVersionLs);
}

// Adds just the file. The caller installs the service, which lets the long-path tests name the two
// differently.
void AddGoodHost(fake::World& world, const std::wstring& path) {
  gate::AddHost(world, path, expected::MostSignificant(kMinimumVersion), expected::LeastSignificant(kMinimumVersion));
}

// A host at the minimum itself.
void WithGoodHost(fake::World& world) {
  gate::InstallService(world, kQuotedHost);
  AddGoodHost(world, kHost);
}

// A row with a box needs at least two lines, because the test looks up the last line and the one
// before it to place the box between them.
struct GateRow {
  const char* name;
  // Runs on a fresh world before the action. Holding it as a std::function lets a row give either
  // a lambda or a named function such as WithGoodHost.
  std::function<void(fake::World&)> arrange;
  std::vector<std::wstring> lines;
  std::wstring boxText;  // empty: no box
  UINT answer;
};

void PrintTo(const GateRow& c, std::ostream* out) { *out << c.name; }

class VerifyCorvaneMinVersionOutcomes : public FakeWindowsTest,
                                        public ::testing::WithParamInterface<GateRow> {};

// Gives the first match, or journal.size() when the entry is absent, so a caller must compare the
// result with the size before using it as a position.
size_t IndexOf(const std::vector<std::wstring>& journal, const std::wstring& entry) {
  return static_cast<size_t>(std::find(journal.begin(), journal.end(), entry) - journal.begin());
}

TEST_P(VerifyCorvaneMinVersionOutcomes, BoxThenLastLineThenAnswer) {
  const GateRow& row = GetParam();
  row.arrange(*world);

  EXPECT_EQ(VerifyCorvaneMinVersion(fake::kSession), row.answer);

  EXPECT_EQ(world->log, row.lines);
  if (row.boxText.empty()) {
    EXPECT_TRUE(world->desktop.boxes.empty());
    // Without a box there is no order left to check, and the entries looked up below would not
    // exist.
    return;
  }
  ASSERT_EQ(world->desktop.boxes.size(), 1u);
  const fake::Box& box = world->desktop.boxes[0];
  EXPECT_EQ(box.text, row.boxText);
  EXPECT_EQ(box.caption, kCaption);
  // These rows set neither a client process nor a window, so the box has no owner. Its style is
  // 0x40030; the owned box tested near the end has 0x30.
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.style, 0x40030u);

  // The box comes after every earlier line and before the last one, and after every release.
  const std::vector<std::wstring>& journal = world->journal;
  const size_t boxAt = IndexOf(journal, fake::BoxEntry(nullptr, row.boxText, kCaption, 0x40030));
  const size_t lastLineAt = IndexOf(journal, L"log: " + row.lines.back());
  const size_t lineBeforeAt = IndexOf(journal, L"log: " + row.lines[row.lines.size() - 2]);
  // An absent box would give journal.size(), which makes the loop below run zero times and pass
  // without checking anything.
  ASSERT_LT(boxAt, journal.size());
  EXPECT_LT(lineBeforeAt, boxAt);
  EXPECT_LT(boxAt, lastLineAt);
  for (size_t index = boxAt; index < journal.size(); ++index) {
    // Searching backwards from position 0 can match only at the start, so this tests for an entry
    // that begins with "close heap".
    EXPECT_NE(journal[index].rfind(L"close heap", 0), 0u) << "released after the box";
  }
}

// Every outcome of the gate, each with the lines, the box and the answer of the action.
std::vector<GateRow> GateRows() {
  // Both parameterised suites run these rows, so a new row is also tried with every value of the
  // switch. Most failure rows start from a host that would pass and spoil one thing, which leaves
  // that one thing as the cause of the expected lines.
  return {
      GateRow{"NoServiceOfThatName",
              [](fake::World& w) { gate::AddHost(w, kHost, 0x00070000, 0); },
              {kBegin, GateLine(L"Corvane service is not installed."), kResolutionFailed},
              kNotInstalledText,
              1060},
      GateRow{"HostNotUsable",
              [](fake::World& w) { gate::InstallService(w, kQuotedHost); },
              {kBegin, kImagePath, GateLine(std::wstring(L"host exe missing at service path: ") + kHost),
               kResolutionFailed},
              kUnreadableText,
              1062},
      GateRow{"ServiceDatabaseUnusable",
              [](fake::World& w) {
                WithGoodHost(w);
                // The 5 in the expected line is ERROR_ACCESS_DENIED, printed in decimal.
                w.failures["OpenSCManagerW"] = ERROR_ACCESS_DENIED;
              },
              {kBegin, GateLine(L"OpenSCManager failed (5)"), kResolutionFailed},
              kUnreadableText,
              1062},
      GateRow{"NoMemoryForTheServiceConfiguration",
              [](fake::World& w) {
                WithGoodHost(w);
                // Fails the first allocation, the one for the service configuration, so the action
                // stops before it knows any path and no image path is logged.
                w.failures["HeapAlloc"] = ERROR_NOT_ENOUGH_MEMORY;
              },
              {kBegin, GateLine(L"out of memory for service config."), kResolutionFailed},
              kNoMemoryText,
              8},
      GateRow{"NoVersionResource",
              [](fake::World& w) {
                gate::InstallService(w, kQuotedHost);
                // The file exists, so the host is accepted and logged as in use; it lacks a
                // version resource, and the size query is the step that fails.
                w.AddFile(kHost);
              },
              {kBegin, kImagePath, kUsing, kChecking,
               GateLine(L"GetFileVersionInfoSizeW failed; aborting install.")},
              kNotVerifiedText,
              2},
      GateRow{"FolderAtTheServicePath",
              [](fake::World& w) {
                gate::InstallService(w, kQuotedHost);
                // A folder gets past the check for a missing host as well, and is stopped only
                // when its version size is asked for.
                w.AddFolder(kHost);
              },
              {kBegin, kImagePath, kUsing, kChecking,
               GateLine(L"GetFileVersionInfoSizeW failed; aborting install.")},
              kNotVerifiedText,
              2},
      GateRow{"NoHeapBlockForTheVersion",
              [](fake::World& w) {
                WithGoodHost(w);
                // A general HeapAlloc failure would already stop the action at the service
                // configuration. This one sets in after the size query and so reaches the version
                // block.
                w.versionResources.heapFailureAfterSizing = ERROR_NOT_ENOUGH_MEMORY;
              },
              {kBegin, kImagePath, kUsing, kChecking,
               GateLine(L"out of memory reading version; aborting install.")},
              kNotVerifiedText,
              8},
      GateRow{"VersionResourceNotRead",
              [](fake::World& w) {
                WithGoodHost(w);
                w.failures["GetFileVersionInfoW"] = ERROR_ACCESS_DENIED;
              },
              {kBegin, kImagePath, kUsing, kChecking,
               GateLine(L"GetFileVersionInfoW failed; aborting install.")},
              kNotVerifiedText,
              2},
      GateRow{"NoRootBlock",
              [](fake::World& w) {
                WithGoodHost(w);
                w.failures["VerQueryValueW"] = ERROR_RESOURCE_TYPE_NOT_FOUND;
              },
              {kBegin, kImagePath, kUsing, kChecking,
               GateLine(L"VerQueryValue failed; aborting install.")},
              kNotVerifiedText,
              1812},
      GateRow{"RootBlockWithoutValue",
              [](fake::World& w) {
                WithGoodHost(w);
                // The query itself succeeds here and reports a value of no bytes, which has to end
                // like a failed query.
                w.versionResources.byPath[kHost].rootValueLength = 0;
              },
              {kBegin, kImagePath, kUsing, kChecking,
               GateLine(L"VerQueryValue failed; aborting install.")},
              kNotVerifiedText,
              1812},
      GateRow{"RootBlockOneByteShort",
              [](fake::World& w) {
                WithGoodHost(w);
                // One byte less than the structure is already too little. The length has to be
                // compared with the full size, not merely with zero.
                w.versionResources.byPath[kHost].rootValueLength = sizeof(VS_FIXEDFILEINFO) - 1;
              },
              {kBegin, kImagePath, kUsing, kChecking,
               GateLine(L"VerQueryValue failed; aborting install.")},
              kNotVerifiedText,
              1812},
      // The bound is 1 MiB, stated here in figures so that the rows do not move with it.
      GateRow{"VersionSizeBeyondAnyResource",
              [](fake::World& w) {
                WithGoodHost(w);
                // One byte over the limit of 1048576, the nearest size that must be refused.
                w.versionResources.byPath[kHost].sizeAnswer = 1048577;
              },
              kSizeQueryFailed, kNotVerifiedText, 2},
      GateRow{"VersionSizeOfFourGibibytes",
              [](fake::World& w) {
                WithGoodHost(w);
                // This is 28 bytes short of 4 GiB, so adding a small amount to it in 32 bits would
                // wrap round to a small size.
                w.versionResources.byPath[kHost].sizeAnswer = 0xFFFFFFE4;
              },
              kSizeQueryFailed, kNotVerifiedText, 2},
      GateRow{"VersionSizeOf128KiB",
              [](fake::World& w) {
                WithGoodHost(w);
                // At 131072 bytes this is larger than 16 bits can hold and still far below the
                // limit, so it must pass.
                w.versionResources.byPath[kHost].sizeAnswer = 0x20000;
              },
              kPassed, L"", 0},
      GateRow{"VersionSizeAtTheLimit",
              [](fake::World& w) {
                WithGoodHost(w);
                // The limit itself is allowed; together with the row for 1048577 this fixes the
                // comparison as inclusive.
                w.versionResources.byPath[kHost].sizeAnswer = 1048576;
              },
              kPassed, L"", 0},
      GateRow{"RootPointerBeforeTheBlock",
              [](fake::World& w) {
                WithGoodHost(w);
                // The offset counts from the start of the block, so -1 places the value one byte
                // before it. A check of the upper end alone would let this through.
                w.versionResources.rootValueAt = -1;
              },
              kRootBlockFailed, kNotVerifiedText, 1812},
      // The block ends where the value starts.
      GateRow{"RootPointerAtTheBlockEnd",
              [](fake::World& w) {
                WithGoodHost(w);
                // The pointer equals the end of the block, so not one byte of the value lies
                // inside.
                w.versionResources.byPath[kHost].sizeAnswer = fake::kRootValueOffset;
              },
              kRootBlockFailed, kNotVerifiedText, 1812},
      // The block ends 20 bytes before the value starts.
      GateRow{"RootPointerPastTheBlock",
              [](fake::World& w) {
                WithGoodHost(w);
                w.versionResources.byPath[kHost].sizeAnswer = 20;
              },
              kRootBlockFailed, kNotVerifiedText, 1812},
      // Past the block lie the bytes of a whole, signed fixed file information, as a heap may
      // hold from an earlier read: only the pointer's bound keeps them from being taken.
      GateRow{"SignedFixedInfoPastTheBlock",
              [](fake::World& w) {
                WithGoodHost(w);
                w.versionResources.byPath[kHost].sizeAnswer = 20;
                w.versionResources.soundResourcePastTheBlock = true;
                // The value sits at 40 within a resource, and the second resource begins where the
                // 20-byte block ends, so the pointer goes to offset 60. Its signature is right, so
                // a signature check alone would accept it.
                w.versionResources.rootValueAt = 20 + fake::kRootValueOffset;
              },
              kRootBlockFailed, kNotVerifiedText, 1812},
      GateRow{"FixedInfoStraddlingTheBlockEnd",
              [](fake::World& w) {
                WithGoodHost(w);
                // The value starts at 40 and takes 52 bytes, so a whole resource is 92 bytes. With
                // 91 the start is inside the block and the last byte is not.
                w.versionResources.byPath[kHost].sizeAnswer = kWholeResource - 1;
              },
              kRootBlockFailed, kNotVerifiedText, 1812},
      GateRow{"FixedInfoEndingAtTheBlockEnd",
              [](fake::World& w) {
                WithGoodHost(w);
                // With 92 bytes the value ends exactly where the block does, which must be
                // accepted.
                w.versionResources.byPath[kHost].sizeAnswer = kWholeResource;
              },
              kPassed, L"", 0},
      // Inside the block, past what the read wrote: the bytes there are whatever the heap held.
      GateRow{"RootPointerIntoBytesTheReadNeverWrote",
              [](fake::World& w) {
                WithGoodHost(w);
                // Twice 92 is offset 184, well beyond the 92 bytes that a sound resource fills.
                w.versionResources.rootValueAt = 2 * kWholeResource;
              },
              kRootBlockFailed, kNotVerifiedText, 1812},
      GateRow{"WrongSignature",
              [](fake::World& w) {
                WithGoodHost(w);
                // Length and position are left sound, so the signature is the one thing that can
                // turn this block down.
                w.versionResources.byPath[kHost].signature = VS_FFI_SIGNATURE - 1;
              },
              kRootBlockFailed, kNotVerifiedText, 1812},
      GateRow{"VersionBelowTheMinimum",
              [](fake::World& w) { WithHost(w, kBelowMs, kBelowLs); },
              {kBegin, kImagePath, kUsing, kChecking,
               FileVersionLine(kBelow),
               GateLine(L"version below minimum; aborting install.")},
              IncompatibleText(kBelow),
              1150},
      GateRow{"MinimumVersionItself",
              WithGoodHost,
              {kBegin, kImagePath, kUsing, kChecking,
               FileVersionLine(VersionText(kMinimumVersion)),
               L"End VerifyCorvaneMinVersion (OK)"},
              L"",
              0}};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, VerifyCorvaneMinVersionOutcomes, ::testing::ValuesIn(GateRows()),
    [](const ::testing::TestParamInfo<GateRow>& info) { return std::string(info.param.name); });

// The line an unattended deployment reads in place of the box: the box's text on one line, each
// pair of line feeds a blank.
std::wstring NoBoxLine(std::wstring boxText) {
  // The text is taken by value because it is edited in place. After a replacement the search
  // resumes at the new blank: "A.\n\nB.\n\nC." becomes "A. B. C." A single line feed would stay.
  for (size_t at = boxText.find(L"\n\n"); at != std::wstring::npos; at = boxText.find(L"\n\n", at)) {
    boxText.replace(at, 2, L" ");
  }
  return GateLine(L"CORVANE_NO_BOX=1, no box shown: " + boxText);
}

// States what the property holds and whether the box still appears. In the table below, just the
// exact text "1", read successfully, leaves the box out.
struct NoBoxValue {
  const char* name;
  std::function<void(fake::World&)> arrange;
  bool boxShown;
};

void PrintTo(const NoBoxValue& c, std::ostream* out) { *out << c.name; }

void SetNoBox(fake::World& world, const std::wstring& value) {
  world.properties[L"CORVANE_NO_BOX"] = value;
}

class VerifyCorvaneMinVersionNoBox
    : public FakeWindowsTest,
      public ::testing::WithParamInterface<std::tuple<GateRow, NoBoxValue>> {};

// With the switch every failure path logs the box's text just before its own last line, reads
// nothing else and searches no window; with any other value the action is the one of the rows
// above, box and lines alike; a path without a box never reads the switch.
TEST_P(VerifyCorvaneMinVersionNoBox, ExactlyOneLeavesTheBoxOutAndLogsItsText) {
  const GateRow& row = std::get<0>(GetParam());
  const NoBoxValue& value = std::get<1>(GetParam());
  world->properties[L"CLIENTPROCESSID"] = L"4242";
  // The window belongs to the process named in the property, so there is an owner to find. Without
  // one, the later check that no window was searched would prove little.
  world->desktop.windows = {{fake::WindowHandle(1), 4242, 0x0D00, true, WS_VISIBLE}};
  row.arrange(*world);
  // Applied after the row, and touching only the switch, so the row's own failure stays as
  // arranged.
  value.arrange(*world);

  EXPECT_EQ(VerifyCorvaneMinVersion(fake::kSession), row.answer);

  if (row.boxText.empty()) {
    EXPECT_EQ(world->log, row.lines);
    EXPECT_TRUE(world->desktop.boxes.empty());
    // A passing gate has no box to decide about, so it must ask for no property at all, not even
    // the switch.
    EXPECT_TRUE(world->propertyReads.empty());
    return;
  }
  if (value.boxShown) {
    EXPECT_EQ(world->log, row.lines);
    ASSERT_EQ(world->desktop.boxes.size(), 1u);
    EXPECT_EQ(world->desktop.boxes[0].text, row.boxText);
    EXPECT_EQ(world->desktop.boxes[0].owner, fake::WindowHandle(1));
    // The order counts: the switch is read first, and the client process is looked up only once a
    // box is to be shown.
    EXPECT_EQ(world->propertyReads, (std::vector<std::wstring>{L"CORVANE_NO_BOX", L"CLIENTPROCESSID"}));
    return;
  }
  std::vector<std::wstring> expected = row.lines;
  // Inserting before the final element puts the text where the box would have been. For a missing
  // service the log becomes begin, not installed, box text, resolution failed.
  expected.insert(expected.end() - 1, NoBoxLine(row.boxText));
  EXPECT_EQ(world->log, expected);
  EXPECT_TRUE(world->desktop.boxes.empty());
  EXPECT_EQ(world->propertyReads, std::vector<std::wstring>{L"CORVANE_NO_BOX"});
  EXPECT_TRUE(world->JournalOf(L"EnumWindows").empty());
  EXPECT_TRUE(world->JournalOf(L"SetForegroundWindow").empty());
  // As before the box: every block is released before the line.
  const std::vector<std::wstring>& journal = world->journal;
  const size_t lineAt = IndexOf(journal, L"log: " + NoBoxLine(row.boxText));
  // Guards the loop below, which would check nothing if the line were absent and its index equal
  // to the journal's size.
  ASSERT_LT(lineAt, journal.size());
  for (size_t index = lineAt; index < journal.size(); ++index) {
    EXPECT_NE(journal[index].rfind(L"close heap", 0), 0u) << "released after the line";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, VerifyCorvaneMinVersionNoBox,
    ::testing::Combine(
        ::testing::ValuesIn(GateRows()),
        ::testing::Values(
            NoBoxValue{"One", [](fake::World& w) { SetNoBox(w, L"1"); }, false},
            NoBoxValue{"Unset", [](fake::World&) {}, true},
            NoBoxValue{"Empty", [](fake::World& w) { SetNoBox(w, L""); }, true},
            NoBoxValue{"Zero", [](fake::World& w) { SetNoBox(w, L"0"); }, true},
            NoBoxValue{"Yes", [](fake::World& w) { SetNoBox(w, L"yes"); }, true},
            NoBoxValue{"OneAndABlank", [](fake::World& w) { SetNoBox(w, L"1 "); }, true},
            NoBoxValue{"BlankAndOne", [](fake::World& w) { SetNoBox(w, L" 1"); }, true},
            NoBoxValue{"Ten", [](fake::World& w) { SetNoBox(w, L"10"); }, true},
            // Longer than the buffer: the read answers ERROR_MORE_DATA with "111" in it.
            NoBoxValue{"OnesPastTheBuffer", [](fake::World& w) { SetNoBox(w, L"1111"); }, true},
            NoBoxValue{"OneButTheReadFails",
                       [](fake::World& w) {
                         SetNoBox(w, L"1");
                         // The value would suppress the box if it could be read. A failed read
                         // must count as the switch not being set, so that an error does not hide
                         // the message.
                         w.propertyFailures[L"CORVANE_NO_BOX"] = ERROR_INVALID_HANDLE;
                       },
                       true})),
    [](const ::testing::TestParamInfo<std::tuple<GateRow, NoBoxValue>>& info) {
      // Both names are needed to keep the combined tests apart, as in NoServiceOfThatName_One.
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

struct VersionCase {
  expected::Version version;
  bool passes;
};

void PrintTo(const VersionCase& c, std::ostream* out) {
  // The text holds digits and dots only, so narrowing it character by character loses nothing.
  const std::wstring text = VersionText(c.version);
  *out << std::string(text.begin(), text.end());
}

class VerifyCorvaneMinVersionVersions : public FakeWindowsTest,
                                        public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VerifyCorvaneMinVersionVersions, ComparesPartByPart) {
  const VersionCase& c = GetParam();
  const DWORD ms = expected::MostSignificant(c.version);
  const DWORD ls = expected::LeastSignificant(c.version);
  // The comparison is tested on its own first, then through the whole action, which tells a wrong
  // comparison from a version that was read or passed on wrongly.
  EXPECT_EQ(MeetsMinimumVersion(ms, ls), c.passes);

  WithHost(*world, ms, ls);
  EXPECT_EQ(VerifyCorvaneMinVersion(fake::kSession), c.passes ? 0u : 1150u);
  // The size is unsigned, so subtracting 2 from a shorter log would wrap round and index far
  // outside it.
  ASSERT_GE(world->log.size(), 2u);
  // The version line stands second to last either way: a pass adds the closing OK line after it, a
  // failure the line about the minimum.
  EXPECT_EQ(world->log[world->log.size() - 2], FileVersionLine(VersionText(c.version)));
  EXPECT_EQ(world->desktop.boxes.size(), c.passes ? 0u : 1u);
}

// The minimum and one step above it in each part pass, one step below it in each part fails, and
// so do the extremes: for 6.9.5.0 these are 6.9.5.0, 6.9.5.1, 6.9.6.0, 6.10.0.0, 7.0.0.0 and
// 65535.65535.65535.65535 passing, 6.9.4.65535, 6.9.0.9, 6.8.65535.65535, 5.99.0.0 and 0.0.0.0 not.
std::vector<VersionCase> VersionsAroundTheMinimum() {
  const expected::Version m = kMinimumVersion;
  std::vector<VersionCase> cases = {{m, true}};
  // Each step is taken only if the part has room, since 65535 + 1 would wrap to 0 and turn a
  // higher version into a lower one. The cast is needed because the sum is an int, which braces do
  // not narrow to a WORD.
  if (m.revision < 65535) cases.push_back({{m.major, m.minor, m.build, WORD(m.revision + 1)}, true});
  // The parts below the raised one drop to zero, so the case passes only if the higher part
  // decides before the lower ones are looked at.
  if (m.build < 65535) cases.push_back({{m.major, m.minor, WORD(m.build + 1), 0}, true});
  if (m.minor < 65535) cases.push_back({{m.major, WORD(m.minor + 1), 0, 0}, true});
  if (m.major < 65535) cases.push_back({{WORD(m.major + 1), 0, 0, 0}, true});
  cases.push_back({{65535, 65535, 65535, 65535}, true});
  if (m.revision > 0) cases.push_back({{m.major, m.minor, m.build, WORD(m.revision - 1)}, false});
  if (m.build > 0) {
    // The revision is at its maximum and must still not make up for the lower build.
    cases.push_back({{m.major, m.minor, WORD(m.build - 1), 65535}, false});
    cases.push_back({{m.major, m.minor, 0, 9}, false});
  }
  if (m.minor > 0) cases.push_back({{m.major, WORD(m.minor - 1), 65535, 65535}, false});
  if (m.major > 0) cases.push_back({{WORD(m.major - 1), 99, 0, 0}, false});
  cases.push_back({{0, 0, 0, 0}, false});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Versions, VerifyCorvaneMinVersionVersions,
                         ::testing::ValuesIn(VersionsAroundTheMinimum()));

using VerifyCorvaneMinVersionAction = FakeWindowsTest;

TEST_F(VerifyCorvaneMinVersionAction, IncompatibleTextHasTwoBlankLinesBetweenItsSentences) {
  WithHost(*world, kBelowMs, kBelowLs);
  ASSERT_EQ(VerifyCorvaneMinVersion(fake::kSession), 1150u);
  ASSERT_EQ(world->desktop.boxes.size(), 1u);
  // The text is written out here instead of being taken from IncompatibleText, which the table
  // rows use, so that a mistake in that helper cannot hide itself.
  EXPECT_EQ(world->desktop.boxes[0].text,
            L"Incompatible Corvane version detected (6.9.4.2).\n\nThis MongoDB upgrade requires "
            L"Corvane " + expected::MinimumInTheBox() + L" or later.\n\nPlease contact support to "
            L"obtain the correct update installer for your version.");
}

// The box and the file-version line are built from the constants the comparison uses, so the three
// cannot drift apart: here the expectation comes from those constants, not from the tests' own.
TEST_F(VerifyCorvaneMinVersionAction, TheBoxAndTheLineNameTheMinimumTheComparisonUses) {
  const std::wstring minimum = std::to_wstring(kMinimumMajor) + L"." + std::to_wstring(kMinimumMinor) + L"." +
                               std::to_wstring(kMinimumBuild) + L"." + std::to_wstring(kMinimumRevision);
  const std::wstring said = kMinimumRevision == 0 ? minimum.substr(0, minimum.rfind(L'.')) : minimum;
  EXPECT_TRUE(MeetsMinimumVersion(kMinimumVersionMs, kMinimumVersionLs));
  // The version just below: 6.9.4.65535 below 6.9.5.0.
  const DWORD belowMs = kMinimumVersionLs == 0 ? kMinimumVersionMs - 1 : kMinimumVersionMs;
  const DWORD belowLs = kMinimumVersionLs - 1;
  EXPECT_FALSE(MeetsMinimumVersion(belowMs, belowLs));

  WithHost(*world, belowMs, belowLs);
  ASSERT_EQ(VerifyCorvaneMinVersion(fake::kSession), 1150u);

  const std::wstring below = std::to_wstring(HIWORD(belowMs)) + L"." + std::to_wstring(LOWORD(belowMs)) + L"." +
                             std::to_wstring(HIWORD(belowLs)) + L"." + std::to_wstring(LOWORD(belowLs));
  ASSERT_GE(world->log.size(), 2u);
  // The log names the minimum with all four parts, even where the box drops a zero revision.
  EXPECT_EQ(world->log[world->log.size() - 2],
            L"VerifyCorvaneMinVersion: file version " + below + L" (minimum required " + minimum + L")");
  ASSERT_EQ(world->desktop.boxes.size(), 1u);
  // The words on both sides are part of the search, so a longer number that merely begins with the
  // expected one does not match.
  EXPECT_NE(world->desktop.boxes[0].text.find(L"\n\nThis MongoDB upgrade requires Corvane " + said + L" or later.\n\n"),
            std::wstring::npos)
      << ::testing::PrintToString(world->desktop.boxes[0].text);
}

// The line written out once, as a deployment's log shows it, and for the longest version text.
TEST_F(VerifyCorvaneMinVersionAction, WithoutTheBoxTheIncompatibleTextIsOneLine) {
  struct {
    // The lower half comes first in this struct, so the initialisers below list it before the
    // upper one. Swapping the two would still compile and test other versions.
    DWORD ls;
    DWORD ms;
    const wchar_t* version;
  } const hosts[] = {{kBelowLs, kBelowMs, kBelow}, {0xFFFFFFFF, 0x00060008, L"6.8.65535.65535"}};
  for (const auto& host : hosts) {
    SCOPED_TRACE(host.version);
    // Each host needs a fresh world, or the second pass would see the log of the first. The switch
    // and the host have to be set after the reset, not before it.
    world = &fake::ResetWorld();
    SetNoBox(*world, L"1");
    WithHost(*world, host.ms, host.ls);
    ASSERT_EQ(VerifyCorvaneMinVersion(fake::kSession), 1150u);
    ASSERT_GE(world->log.size(), 2u);
    EXPECT_EQ(world->log[world->log.size() - 2],
              std::wstring(L"VerifyCorvaneMinVersion: CORVANE_NO_BOX=1, no box shown: Incompatible "
                           L"Corvane version detected (") +
                  host.version +
                  L"). This MongoDB upgrade requires Corvane " + expected::MinimumInTheBox() +
                  L" or later. Please contact "
                  L"support to obtain the correct update installer for your version.");
    EXPECT_TRUE(world->desktop.boxes.empty());
  }
}

TEST_F(VerifyCorvaneMinVersionAction, ReadsTheVersionIntoOneBlockOfTheReportedSize) {
  WithGoodHost(*world);
  ASSERT_EQ(VerifyCorvaneMinVersion(fake::kSession), 0u);

  // The second heap block is the version block; its size is what the size query answered.
  const std::vector<std::wstring> allocations = world->JournalOf(L"HeapAlloc");
  ASSERT_EQ(allocations.size(), 2u);
  const std::vector<std::wstring> reads = world->JournalOf(L"GetFileVersionInfoW ");
  ASSERT_EQ(reads.size(), 1u);
  // Takes everything after "bytes=", whose length is the 6. The size is not fixed in this test;
  // what matters is that the allocation and the read name the same number.
  const std::wstring bytes = allocations[1].substr(allocations[1].find(L"bytes=") + 6);
  // Putting the entry together again from the extracted size shows that the flags are 0 and that
  // nothing else stands in it.
  EXPECT_EQ(allocations[1], L"HeapAlloc flags=0 bytes=" + bytes);
  EXPECT_EQ(reads[0], std::wstring(L"GetFileVersionInfoW ") + kHost + L" handle=0 bytes=" + bytes +
                          L" into heap block");
  EXPECT_EQ(world->JournalOf(L"GetFileVersionInfoSizeW"),
            std::vector<std::wstring>{std::wstring(L"GetFileVersionInfoSizeW ") + kHost +
                                      L" handle=0"});
  EXPECT_EQ(world->JournalOf(L"VerQueryValueW"),
            std::vector<std::wstring>{L"VerQueryValueW \\ in heap block"});
  // Freed before the version line is written.
  const std::vector<std::wstring> events = gate::LinesAndReleases(*world);
  ASSERT_GE(events.size(), 3u);
  // The last three events are this release, the version line and the closing line, so the version
  // is taken out of the block before the block goes back.
  EXPECT_EQ(events[events.size() - 3], L"close heap");
  // Both blocks come from the process heap, asked for anew at each use, and go back with flags 0.
  for (size_t index = 0; index < world->journal.size(); ++index) {
    const std::wstring& entry = world->journal[index];
    if (entry.rfind(L"HeapAlloc ", 0) == 0 || entry.rfind(L"HeapFree ", 0) == 0) {
      // The entry before this one is read next, which needs an index above 0.
      ASSERT_GT(index, 0u);
      EXPECT_EQ(world->journal[index - 1], L"GetProcessHeap");
    }
  }
  const std::vector<std::wstring> frees = world->JournalOf(L"HeapFree ");
  ASSERT_EQ(frees.size(), 2u);
  for (const std::wstring& entry : frees) {
    // The number after the mark is left open; just the flags and the kind of block are compared.
    EXPECT_EQ(entry.rfind(L"HeapFree flags=0 heap#", 0), 0u);
  }
}

TEST_F(VerifyCorvaneMinVersionAction, AVersionSizeBeyondTheLimitIsNeitherAllocatedNorRead) {
  WithGoodHost(*world);
  world->versionResources.byPath[kHost].sizeAnswer = 1048577;
  ASSERT_EQ(VerifyCorvaneMinVersion(fake::kSession), 2u);
  // The only block is the service configuration's.
  EXPECT_EQ(world->JournalOf(L"HeapAlloc").size(), 1u);
  // A refused size ends the action before the block is asked for, so neither the read nor the root
  // query may appear in the journal.
  EXPECT_TRUE(world->JournalOf(L"GetFileVersionInfoW ").empty());
  EXPECT_TRUE(world->JournalOf(L"VerQueryValueW").empty());
}

// Windows reads a name of 260 characters or more only in the \\?\ form (see the platform
// contracts), so a host of 519 characters is found only when the service names it so. The line
// that names it is cut to the log buffer; the version is read through the whole name.
TEST_F(VerifyCorvaneMinVersionAction, AnOverlongPathIsLoggedCutButReadWhole) {
  const std::wstring folder = L"\\\\?\\C:\\" + std::wstring(519 - 7 - 17, L'd');
  const std::wstring path = folder + L"\\Corvane.Host.exe";
  ASSERT_EQ(path.size(), kHostPathCapacity - 1);
  gate::InstallService(*world, L"\"" + path + L"\"");
  AddGoodHost(*world, path.substr(4));

  EXPECT_EQ(VerifyCorvaneMinVersion(fake::kSession), 0u);

  const std::wstring checking = L"VerifyCorvaneMinVersion: checking " + path;
  // With its 34 characters of introduction the line would be 553 long, so the cut at 511 does take
  // effect.
  EXPECT_NE(std::find(world->log.begin(), world->log.end(), checking.substr(0, 511)),
            world->log.end());
  EXPECT_EQ(world->JournalOf(L"GetFileVersionInfoSizeW"),
            std::vector<std::wstring>{L"GetFileVersionInfoSizeW " + path + L" handle=0"});
}

// The same host named without \\?\, at 260 characters and at 519: Windows refuses the name for
// its length, so the host counts as missing at the service's path and the gate stops with 1062.
TEST_F(VerifyCorvaneMinVersionAction, AHostPathOf260CharactersOrMoreIsNotFound) {
  for (size_t length : {260u, 519u}) {
    SCOPED_TRACE(length);
    world = &fake::ResetWorld();
    // The prefix takes 3 characters and the file name with its backslash 17, so the folder gets
    // 240 letters for 260 and 499 for 519.
    const std::wstring path = L"C:\\" + std::wstring(length - 3 - 17, L'd') + L"\\Corvane.Host.exe";
    ASSERT_EQ(path.size(), length);
    gate::InstallService(*world, L"\"" + path + L"\"");
    // The file is added under the very name the service gives, so its absence cannot be the reason
    // for the refusal.
    AddGoodHost(*world, path);

    EXPECT_EQ(VerifyCorvaneMinVersion(fake::kSession), 1062u);

    EXPECT_EQ(world->log, (std::vector<std::wstring>{
                              kBegin, GateLine(L"service image path: \"" + path + L"\""),
                              GateLine(L"host exe missing at service path: " + path),
                              kResolutionFailed}));
    EXPECT_EQ(world->JournalOf(L"GetFileAttributesW"),
              std::vector<std::wstring>{L"GetFileAttributesW " + path});
    // The action must stop at the attribute check and not try the version of a host it could not
    // find.
    EXPECT_TRUE(world->JournalOf(L"GetFileVersionInfoSizeW").empty());
    ASSERT_EQ(world->desktop.boxes.size(), 1u);
    EXPECT_EQ(world->desktop.boxes[0].text, kUnreadableText);
    EXPECT_TRUE(world->open.empty());
  }
}

TEST_F(VerifyCorvaneMinVersionAction, TheBoxIsShownWhateverTheUiLevel) {
  // The world has no service, so the gate fails with 1060. The reads checked below do not include
  // UILevel, which shows that the box does not depend on it.
  world->properties[L"UILevel"] = L"2";
  ASSERT_EQ(VerifyCorvaneMinVersion(fake::kSession), 1060u);
  EXPECT_EQ(world->desktop.boxes.size(), 1u);
  EXPECT_EQ(world->propertyReads, (std::vector<std::wstring>{L"CORVANE_NO_BOX", L"CLIENTPROCESSID"}));
}

TEST_F(VerifyCorvaneMinVersionAction, AnOwnedBoxComesAfterBringingTheInstallerForward) {
  world->properties[L"CLIENTPROCESSID"] = L"4242";
  world->desktop.windows = {{fake::WindowHandle(1), 4242, 0x0D00, true, WS_VISIBLE}};
  WithHost(*world, 0x00050000, 0);

  ASSERT_EQ(VerifyCorvaneMinVersion(fake::kSession), 1150u);

  std::vector<std::wstring> tail;
  for (const std::wstring& entry : world->journal) {
    // Keeps log lines, boxes and foreground calls in their order and drops all else, such as heap
    // and window queries, which would separate the entries compared below.
    if (entry.rfind(L"log: ", 0) == 0 || entry.rfind(L"box ", 0) == 0 ||
        entry.rfind(L"SetForegroundWindow", 0) == 0) {
      tail.push_back(entry);
    }
  }
  // Four entries are read back from the end; a shorter list would make the unsigned index wrap.
  ASSERT_GE(tail.size(), 4u);
  EXPECT_EQ(tail[tail.size() - 4], L"log: " + FileVersionLine(L"5.0.0.0"));
  EXPECT_EQ(tail[tail.size() - 3], L"SetForegroundWindow window#1");
  EXPECT_EQ(tail[tail.size() - 2],
            fake::BoxEntry(fake::WindowHandle(1), IncompatibleText(L"5.0.0.0"), kCaption, 0x30));
  EXPECT_EQ(tail.back(), L"log: " + GateLine(L"version below minimum; aborting install."));
}

TEST_F(VerifyCorvaneMinVersionAction, AFailedBoxChangesNothing) {
  // The answer and the last line must be those of a box that was shown, so the failure of the box
  // does not replace the reason for stopping the install.
  world->failures["MessageBoxW"] = ERROR_NOT_ENOUGH_MEMORY;
  EXPECT_EQ(VerifyCorvaneMinVersion(fake::kSession), 1060u);
  ASSERT_FALSE(world->log.empty());
  EXPECT_EQ(world->log.back(), kResolutionFailed);
}

}  // namespace
