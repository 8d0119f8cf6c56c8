/*
 * Runs ShowWarning and WarnUser against a fake Windows desktop and checks what they leave behind:
 * the journal of calls, the boxes shown, the properties read and the log. Each test first fills
 * the shared `world` with properties, windows and a foreground window, then makes one call, then
 * compares the records, mostly as whole ordered lists. The path under test runs from the
 * CLIENTPROCESSID text to a process number, to the first visible top-level window of that process,
 * to bringing that window forward and showing a box it owns. When any step yields no window, the
 * box is topmost and has no owner. WarnUser comes before that path and can send the text to the
 * log instead.
 */
#include "version_gate/warning_box.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "expected/product_facts.h"
#include "fake_windows/fake_windows_test.h"

namespace {

using expected::kCaption;

// Tests that want a match set CLIENTPROCESSID to this number in decimal, "4242", so the two must
// change together.
constexpr DWORD kInstallerProcess = 4242;
constexpr DWORD kInstallerThread = 0x0D00;
constexpr DWORD kOtherThread = 0x0E00;
// A window has to pass two checks, the fake's `visible` flag and WS_VISIBLE in its style. This
// value satisfies the second.
constexpr LONG_PTR kShownStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
const wchar_t kText[] = L"Something is wrong.";

HWND Window(unsigned id) { return fake::WindowHandle(id); }

fake::TopLevelWindow InstallerWindow(unsigned id) {
  return {Window(id), kInstallerProcess, kInstallerThread, true, kShownStyle};
}

// The foreground calls and boxes, in order.
std::vector<std::wstring> DesktopCalls(const fake::World& world) {
  std::vector<std::wstring> calls;
  for (const std::wstring& entry : world.journal) {
    for (const wchar_t* prefix : {L"AllowSetForegroundWindow", L"GetForegroundWindow",
                                  L"AttachThreadInput", L"SetForegroundWindow",
                                  L"BringWindowToTop", L"box "}) {
      // `rfind` with position 0 matches only at the start of the entry. A plain search would count
      // "AllowSetForegroundWindow" a second time, because it contains "SetForegroundWindow".
      if (entry.rfind(prefix, 0) == 0) calls.push_back(entry);
    }
  }
  return calls;
}

// 0x40030 is MB_TOPMOST (0x40000) plus MB_ICONWARNING (0x30), with MB_OK being 0. The owned box
// below lacks the topmost bit.
std::wstring UnownedBox() { return fake::BoxEntry(nullptr, kText, kCaption, 0x40030); }
std::wstring OwnedBox(unsigned id) { return fake::BoxEntry(Window(id), kText, kCaption, 0x30); }

struct UnownedCase {
  // Becomes the suffix of the test name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* name;
  std::function<void(fake::World&)> arrange;
};

// GoogleTest finds this through the argument's namespace and prints the case name in failure
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const UnownedCase& c, std::ostream* out) { *out << c.name; }

class ShowWarningWithoutOwner : public FakeWindowsTest,
                                public ::testing::WithParamInterface<UnownedCase> {};

TEST_P(ShowWarningWithoutOwner, ShowsATopmostBoxAndTouchesNoForeground) {
  world->desktop.windows.push_back(InstallerWindow(1));
  world->desktop.foreground = Window(1);
  // Runs after the window is added because some cases edit `windows[0]` or clear the list.
  GetParam().arrange(*world);

  ShowWarning(fake::kSession, kText);

  // Comparing the whole list shows that no foreground call was made, not only that the box
  // appeared.
  EXPECT_EQ(DesktopCalls(*world), std::vector<std::wstring>{UnownedBox()});
  ASSERT_EQ(world->desktop.boxes.size(), 1u);
  EXPECT_EQ(world->desktop.boxes[0].owner, nullptr);
  EXPECT_EQ(world->desktop.boxes[0].style, static_cast<UINT>(MB_OK | MB_ICONWARNING | MB_TOPMOST));
  EXPECT_EQ(world->desktop.boxes[0].caption, kCaption);
  EXPECT_EQ(world->desktop.boxes[0].text, kText);
  // The property is read once, and ShowWarning by itself does not consult CORVANE_NO_BOX.
  EXPECT_EQ(world->propertyReads, std::vector<std::wstring>{L"CLIENTPROCESSID"});
  EXPECT_TRUE(world->log.empty());
}

void SetClient(fake::World& world, const std::wstring& value) {
  world.properties[L"CLIENTPROCESSID"] = value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowWarningWithoutOwner,
    ::testing::Values(
        UnownedCase{"Unset", [](fake::World&) {}},
        UnownedCase{"Empty", [](fake::World& w) { SetClient(w, L""); }},
        UnownedCase{"Zero", [](fake::World& w) { SetClient(w, L"0"); }},
        UnownedCase{"NotANumber", [](fake::World& w) { SetClient(w, L"msiexec"); }},
        // The number alone would find the window: only the length keeps it out.
        UnownedCase{"SixtyFourCharacters",
                    [](fake::World& w) { SetClient(w, L"4242" + std::wstring(60, L' ')); }},
        UnownedCase{"TooLargeANumber", [](fake::World& w) { SetClient(w, L"99999999999"); }},
        // Read in base 16 this would be 4242, the installer's process: decimal reads 0.
        UnownedCase{"HexadecimalIsNotRead", [](fake::World& w) { SetClient(w, L"0x1092"); }},
        UnownedCase{"NoWindowOfThatProcess", [](fake::World& w) { SetClient(w, L"4243"); }},
        UnownedCase{"WindowNotVisible",
                    [](fake::World& w) {
                      SetClient(w, L"4242");
                      // The style keeps WS_VISIBLE here, so the flag alone rules the window out.
                      // The next case does the reverse.
                      w.desktop.windows[0].visible = false;
                    }},
        UnownedCase{"StyleWithoutWsVisible",
                    [](fake::World& w) {
                      SetClient(w, L"4242");
                      w.desktop.windows[0].style = WS_OVERLAPPEDWINDOW;
                    }},
        UnownedCase{"NoWindowsAtAll",
                    [](fake::World& w) {
                      SetClient(w, L"4242");
                      w.desktop.windows.clear();
                      // Window(1) has just been removed, so the foreground must not go on naming
                      // it.
                      w.desktop.foreground = nullptr;
                    }}),
    [](const ::testing::TestParamInfo<UnownedCase>& info) { return std::string(info.param.name); });

struct ClientIdCase {
  const char* name;
  // A bare pointer, so the text must outlive the test run. That holds for literals and for
  // `kSixtyThree`, which lives at namespace scope.
  const wchar_t* value;
};

void PrintTo(const ClientIdCase& c, std::ostream* out) { *out << c.name; }

// The longest value that fits the 64-unit buffer.
const std::wstring kSixtyThree = L"4242" + std::wstring(59, L' ');

class ShowWarningClientId : public FakeWindowsTest,
                            public ::testing::WithParamInterface<ClientIdCase> {};

// wcstoul takes the leading decimal number after white space and a sign.
TEST_P(ShowWarningClientId, LeadingNumberNamesTheProcess) {
  world->desktop.windows.push_back(InstallerWindow(1));
  SetClient(*world, GetParam().value);
  ShowWarning(fake::kSession, kText);
  ASSERT_EQ(world->desktop.boxes.size(), 1u);
  EXPECT_EQ(world->desktop.boxes[0].owner, Window(1));
  // With an owner found, MB_TOPMOST is left out.
  EXPECT_EQ(world->desktop.boxes[0].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowWarningClientId,
    ::testing::Values(ClientIdCase{"Plain", L"4242"}, ClientIdCase{"LeadingBlanks", L"  4242"},
                      ClientIdCase{"TrailingText", L"4242abc"}, ClientIdCase{"PlusSign", L"+4242"},
                      ClientIdCase{"SixtyThreeCharacters", kSixtyThree.c_str()},
                      ClientIdCase{"NegatedWrapsAround", L"-4294963054"},
                      // Decimal, not octal (which would read 2210).
                      ClientIdCase{"LeadingZeroIsDecimal", L"04242"}),
    [](const ::testing::TestParamInfo<ClientIdCase>& info) { return std::string(info.param.name); });

using ShowWarningOwned = FakeWindowsTest;

TEST_F(ShowWarningOwned, FirstQualifyingWindowWinsAndEndsTheSearch) {
  SetClient(*world, L"4242");
  // The first three windows each miss one condition: wrong process, `visible` false, style without
  // WS_VISIBLE. Windows 4 and 5 both qualify, so the order decides.
  world->desktop.windows = {
      {Window(1), 77, kOtherThread, true, kShownStyle},
      {Window(2), kInstallerProcess, kInstallerThread, false, kShownStyle},
      {Window(3), kInstallerProcess, kInstallerThread, true, WS_OVERLAPPEDWINDOW},
      InstallerWindow(4),
      InstallerWindow(5),
  };
  ShowWarning(fake::kSession, kText);
  // Window(5) is absent, which shows that the enumeration stopped at the first match.
  EXPECT_EQ(world->desktop.visited,
            (std::vector<HWND>{Window(1), Window(2), Window(3), Window(4)}));
  ASSERT_EQ(world->desktop.boxes.size(), 1u);
  EXPECT_EQ(world->desktop.boxes[0].owner, Window(4));
}

TEST_F(ShowWarningOwned, ForegroundOnAnotherThreadIsJoinedForTheMomentOfBringingForward) {
  SetClient(*world, L"4242");
  world->desktop.windows = {InstallerWindow(1), {Window(6), 77, kOtherThread, true, kShownStyle}};
  world->desktop.foreground = Window(6);
  // The journal writes thread ids in decimal, so the expected entries are built from the numbers,
  // e.g. 0x0E00 becomes 3584.
  const std::wstring current = std::to_wstring(world->desktop.currentThreadId);
  const std::wstring other = std::to_wstring(kOtherThread);

  ShowWarning(fake::kSession, kText);

  // 4294967295 is ASFW_ANY, which lets any process set the foreground. The input queues are joined
  // only around the two calls that raise the window, and are parted before the box, which blocks
  // until the user answers it.
  EXPECT_EQ(DesktopCalls(*world),
            (std::vector<std::wstring>{L"AllowSetForegroundWindow 4294967295",
                                       L"GetForegroundWindow",
                                       L"AttachThreadInput " + current + L" " + other + L" TRUE",
                                       L"SetForegroundWindow window#1",
                                       L"BringWindowToTop window#1",
                                       L"AttachThreadInput " + current + L" " + other + L" FALSE",
                                       OwnedBox(1)}));
  // The detach has undone the attach, so no joined queues outlive the call.
  EXPECT_TRUE(world->desktop.attachedInputs.empty());
  EXPECT_EQ(world->desktop.foreground, Window(1));
  EXPECT_TRUE(world->log.empty());
}

struct NoAttachCase {
  const char* name;
  std::function<void(fake::World&)> arrange;
};

void PrintTo(const NoAttachCase& c, std::ostream* out) { *out << c.name; }

class ShowWarningWithoutAttaching : public FakeWindowsTest,
                                    public ::testing::WithParamInterface<NoAttachCase> {};

TEST_P(ShowWarningWithoutAttaching, BringsForwardDirectly) {
  SetClient(*world, L"4242");
  world->desktop.windows = {InstallerWindow(1)};
  // Must follow the assignment of `windows`, which would otherwise discard the window that the
  // first case appends.
  GetParam().arrange(*world);

  ShowWarning(fake::kSession, kText);

  EXPECT_EQ(DesktopCalls(*world),
            (std::vector<std::wstring>{L"AllowSetForegroundWindow 4294967295",
                                       L"GetForegroundWindow", L"SetForegroundWindow window#1",
                                       L"BringWindowToTop window#1", OwnedBox(1)}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowWarningWithoutAttaching,
    ::testing::Values(
        NoAttachCase{"ForegroundOnTheCallingThread",
                     [](fake::World& w) {
                       // The window belongs to another process but to the calling thread. The
                       // thread decides whether to attach, and a thread has no need to join its
                       // own input.
                       w.desktop.windows.push_back(
                           {Window(7), 99, w.desktop.currentThreadId, true, kShownStyle});
                       w.desktop.foreground = Window(7);
                     }},
        NoAttachCase{"NoForegroundWindow", [](fake::World& w) { w.desktop.foreground = nullptr; }},
        NoAttachCase{"ForegroundAlreadyTheInstaller",
                     [](fake::World& w) {
                       // Makes the caller's thread the one that owns the foreground window, so
                       // again there is nothing to join.
                       w.desktop.currentThreadId = kInstallerThread;
                       w.desktop.foreground = Window(1);
                     }}),
    [](const ::testing::TestParamInfo<NoAttachCase>& info) { return std::string(info.param.name); });

TEST_F(ShowWarningOwned, FailingWindowCallsChangeNothing) {
  SetClient(*world, L"4242");
  world->desktop.windows = {InstallerWindow(1), {Window(6), 77, kOtherThread, true, kShownStyle}};
  world->desktop.foreground = Window(6);
  // Keyed by function name, with the error code the fake call is to fail with.
  world->failures["AttachThreadInput"] = ERROR_ACCESS_DENIED;
  world->failures["SetForegroundWindow"] = ERROR_ACCESS_DENIED;
  world->failures["BringWindowToTop"] = ERROR_ACCESS_DENIED;

  ShowWarning(fake::kSession, kText);

  const std::vector<std::wstring> calls = DesktopCalls(*world);
  // Seven entries, as in the succeeding run with a foreground on another thread: a failure neither
  // cuts the sequence short nor adds a retry. The ASSERT also guards `back()`, which is undefined
  // on an empty vector.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls.back(), OwnedBox(1));
}

using WarnUserWithoutBox = FakeWindowsTest;

// Each run of line feeds, one or three, becomes one blank; nothing else of the text changes.
TEST_F(WarnUserWithoutBox, LogsTheTextOnOneLineAndTouchesNoWindow) {
  world->properties[L"CORVANE_NO_BOX"] = L"1";
  SetClient(*world, L"4242");
  // A window that would qualify as owner is present, so the lack of desktop calls below is due to
  // CORVANE_NO_BOX alone.
  world->desktop.windows = {InstallerWindow(1)};

  // "[1]" is a field reference in Windows Installer format strings and "%" starts a printf
  // conversion, so the text would be at risk if it were used as a template.
  WarnUser(fake::kSession, L"First [1] {x}.\nSecond 100%.\n\n\nThird.");

  EXPECT_EQ(world->log, std::vector<std::wstring>{L"VerifyCorvaneMinVersion: CORVANE_NO_BOX=1, no box "
                                                  L"shown: First [1] {x}. Second 100%. Third."});
  EXPECT_TRUE(world->desktop.boxes.empty());
  EXPECT_TRUE(DesktopCalls(*world).empty());
  EXPECT_TRUE(world->JournalOf(L"EnumWindows").empty());
  // CLIENTPROCESSID is set but not read: the choice to log is made before any search for an owner.
  EXPECT_EQ(world->propertyReads, std::vector<std::wstring>{L"CORVANE_NO_BOX"});
}

TEST_F(WarnUserWithoutBox, AnyOtherValueShowsTheBoxAsShowWarningDoes) {
  // The property is present but not "1", so its value counts and not merely its being set.
  world->properties[L"CORVANE_NO_BOX"] = L"0";
  SetClient(*world, L"4242");
  world->desktop.windows = {InstallerWindow(1)};

  WarnUser(fake::kSession, kText);

  EXPECT_EQ(DesktopCalls(*world),
            (std::vector<std::wstring>{L"AllowSetForegroundWindow 4294967295",
                                       L"GetForegroundWindow", L"SetForegroundWindow window#1",
                                       L"BringWindowToTop window#1", OwnedBox(1)}));
  EXPECT_TRUE(world->log.empty());
  // The order matters: CORVANE_NO_BOX is read first, and the process id only once a box is to be
  // shown.
  EXPECT_EQ(world->propertyReads, (std::vector<std::wstring>{L"CORVANE_NO_BOX", L"CLIENTPROCESSID"}));
}

}  // namespace
