// The trust check on the scripted Windows: what is opened, read and held, what is passed over and
// warned about, and when the launcher lets go.
#include "checker/checker_hold.h"

#include <string>
#include <vector>

#include "checker/checker_launch.h"
#include "checker/checker_locator.h"
#include "fake_windows/fake_windows_test.h"
#include "platform/platform.h"

namespace {

using Strings = std::vector<std::wstring>;

const std::wstring kTemp = L"C:\\Users\\tester\\AppData\\Local\\Temp";
const std::wstring kProductCode = L"{6A0C2B1E-93D4-4F57-8E21-0B7C5D9A3F10}";
const std::wstring kPlace4Folder = kTemp + L"\\" + kProductCode;
const std::wstring kPlace4 = kPlace4Folder + L"\\Dbvetter.exe";
const std::wstring kMedia = L"E:\\media";
const std::wstring kPlace5 = kMedia + L"\\Dbvetter.exe";
const std::wstring kStranger = L"S-1-5-21-1111-2222-3333-1001";
const std::wstring kNotFound =
    L"RunDbvetterLaunch: Dbvetter.exe not found (AI_DBVETTER.EXE, AI_PREREQFILES, "
    L"%TEMP%\\{ProductCode}, SOURCEDIR, or OriginalDatabase folder)";

std::wstring PassedOver(const std::wstring& reason) {
  return L"RunDbvetterLaunch: passed over place 4 " + kPlace4 + L": " + reason;
}

class Hold : public FakeWindowsTest {
 protected:
  void SetUp() override {
    FakeWindowsTest::SetUp();
    world->tempPath = kTemp + L"\\";
    world->properties[L"ProductCode"] = kProductCode;
    world->AddProgram(kPlace4);
  }

  void TearDown() override {
    ReleaseChecker(&held);
    FakeWindowsTest::TearDown();
  }

  fake::ObjectSecurity& Security(const std::wstring& path) { return world->security.objects[path]; }

  HeldChecker held = kNothingHeld;
};

struct HoldCase {
  const char* name;
  void (*arrange)(fake::World& world);
  std::wstring reason;  // empty: held, with no line
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

class HoldPlace4 : public Hold, public ::testing::WithParamInterface<HoldCase> {};

std::vector<HoldCase> HoldCases() {
  return {
      {"a checker of the user's own", [](fake::World&) {}, L""},
      // TMP in the short form: the folder, the checker and the temporary folder itself all resolve
      // to the long one, so nothing differs.
      {"an 8.3 TEMP resolves equal",
       [](fake::World& world) {
         const std::wstring shortTemp = L"C:\\Users\\TESTER~1\\AppData\\Local\\Temp";
         world.tempPath = shortTemp + L"\\";
         world.AddProgram(shortTemp + L"\\" + kProductCode + L"\\Dbvetter.exe");
         world.security.objects[shortTemp].realPath = kTemp;
         world.security.objects[shortTemp + L"\\" + kProductCode].realPath = kPlace4Folder;
         world.security.objects[shortTemp + L"\\" + kProductCode + L"\\Dbvetter.exe"].realPath =
             kPlace4;
       },
       L""},
      {"the folder a junction",
       [](fake::World& world) { world.security.objects[kPlace4Folder].reparsePoint = true; },
       L"folder is a link or reparse point"},
      // How Wine shows a Unix symbolic link: no reparse point, but the real path is elsewhere.
      {"the folder resolving elsewhere",
       [](fake::World& world) {
         world.security.objects[kPlace4Folder].realPath = L"C:\\Elsewhere\\" + kProductCode;
       },
       L"folder resolves to \\\\?\\C:\\Elsewhere\\" + kProductCode},
      {"the file another user's",
       [](fake::World& world) { world.security.objects[kPlace4].owner = kStranger; },
       L"file owner " + kStranger + L" is not trusted"},
      {"the folder open to Users for new files",
       [](fake::World& world) {
         world.security.objects[kPlace4Folder].dacl =
             L"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;CI;0x100026;;;BU)";
       },
       L"folder grants S-1-5-32-545 0x00000006"},
      // Another program has the checker open for writing: it could change it while it runs.
      {"the file open for writing elsewhere",
       [](fake::World& world) {
         world.security.files[0x7777] = fake::OpenFile{
             kPlace4, fake::MapGenericFileRights(GENERIC_WRITE), FILE_SHARE_READ | FILE_SHARE_WRITE,
             false};
       },
       L"file not opened err=32"},
      // Impersonating: the thread's user is the action's user, and owns the checker.
      {"the thread's user owns it",
       [](fake::World& world) {
         world.security.threadUser = kStranger;
         world.security.objects[kPlace4].owner = kStranger;
         world.security.objects[kPlace4Folder].owner = kStranger;
       },
       L""},
      {"the process's user owns it while the thread impersonates another",
       [](fake::World& world) { world.security.threadUser = kStranger; },
       L"folder owner S-1-5-21-1004336348-1177238915-682003330-1001 is not trusted"},
      {"no volume ACLs on a writable volume",
       [](fake::World& world) {
         world.security.volumeFlags[L'C'] = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
       },
       L"volume keeps no permissions and is writable (flags 0x00000006)"},
      {"the thread token unreadable",
       [](fake::World& world) { world.failures["OpenThreadToken"] = ERROR_ACCESS_DENIED; },
       L"token not readable err=5"},
      {"the folder not opened",
       [](fake::World& world) { world.failures["CreateFileW"] = ERROR_ACCESS_DENIED; },
       L"folder not opened err=5"},
      {"attributes unreadable",
       [](fake::World& world) { world.failures["GetFileInformationByHandle"] = ERROR_IO_DEVICE; },
       L"folder attributes not readable err=1117"},
      {"real path unreadable",
       [](fake::World& world) { world.failures["GetFinalPathNameByHandleW"] = ERROR_NOT_SUPPORTED; },
       L"folder real path not readable err=50"},
      {"volume unreadable",
       [](fake::World& world) { world.failures["GetVolumeInformationByHandleW"] = ERROR_NOT_READY; },
       L"volume not readable err=21"},
      {"token information unreadable",
       [](fake::World& world) { world.failures["GetTokenInformation"] = ERROR_ACCESS_DENIED; },
       L"token not readable err=5"},
      {"security unreadable",
       [](fake::World& world) { world.failures["GetSecurityInfo"] = ERROR_ACCESS_DENIED; },
       L"folder security not readable err=5"},
  };
}

TEST_P(HoldPlace4, PassedOverWithTheReasonOrHeldWithoutALine) {
  const HoldCase& c = GetParam();
  c.arrange(*world);
  WCHAR checkerPath[kCheckerPathCapacity] = {};
  const bool found = LocateChecker(fake::kSession, checkerPath, &held);
  EXPECT_EQ(found, c.reason.empty());
  if (c.reason.empty()) {
    EXPECT_TRUE(world->log.empty());
    EXPECT_NE(held.folder, nullptr);
    EXPECT_NE(held.file, nullptr);
  } else {
    EXPECT_EQ(world->log, Strings{PassedOver(c.reason)});
    // A candidate passed over is let go at once: only what the locator holds is open.
    EXPECT_EQ(held.folder, nullptr);
    EXPECT_EQ(held.file, nullptr);
  }
  // Every descriptor is freed before the folder or the file is let go.
  const Strings opens = world->JournalOf(L"open file#");
  bool closed = false;
  for (const std::wstring& entry : world->journal) {
    for (size_t index = 0; index < opens.size() && index < 2; ++index) {
      if (entry == L"close " + opens[index].substr(5)) {
        closed = true;
      }
    }
    if (entry.rfind(L"LocalFree", 0) == 0) {
      EXPECT_FALSE(closed) << "LocalFree after a close";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HoldPlace4, ::testing::ValuesIn(HoldCases()),
                         [](const ::testing::TestParamInfo<HoldCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             name += (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ? *c : '_';
                           }
                           return name;
                         });

TEST_F(Hold, HandlesAreOpenedToRefuseWritesDeletesAndRenames) {
  world->AddFolder(kPlace4Folder);
  WCHAR checkerPath[kCheckerPathCapacity] = {};
  ASSERT_TRUE(LocateChecker(fake::kSession, checkerPath, &held));
  EXPECT_EQ(world->JournalOf(L"CreateFileW "),
            (Strings{L"CreateFileW " + kPlace4Folder + L" access=0x00020081 share=3 flags=0x02200000",
                     L"CreateFileW " + kPlace4 + L" access=0x80000000 share=1 flags=0x00200000",
                     L"CreateFileW " + kTemp + L" access=0x00000080 share=7 flags=0x02000000"}));
  // While held, the checker can be neither written nor renamed, nor its folder renamed.
  EXPECT_FALSE(platform::MoveFileExW(kPlace4.c_str(), (kPlace4 + L".old").c_str(), 0));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(platform::MoveFileExW(kPlace4Folder.c_str(), (kTemp + L"\\other").c_str(), 0));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(platform::CreateFileW(kPlace4.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  ReleaseChecker(&held);
  EXPECT_TRUE(platform::MoveFileExW(kPlace4.c_str(), (kPlace4 + L".old").c_str(), 0));
}

TEST_F(Hold, PlaceFourPassedOverSoPlaceFiveWins) {
  Security(kPlace4).owner = L"S-1-5-7";
  world->properties[L"SOURCEDIR"] = kMedia;
  world->AddProgram(kPlace5);
  world->properties[L"UILevel"] = L"5";
  EXPECT_EQ(RunDbvetterLaunch(fake::kSession), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(world->log, (Strings{L"Begin RunDbvetterLaunch",
                                 PassedOver(L"file owner S-1-5-7 is not trusted"),
                                 L"RunDbvetterLaunch: UILevel=5 checkerSilent=N",
                                 L"RunDbvetterLaunch: checker exit=0", L"End RunDbvetterLaunch"}));
  ASSERT_EQ(world->processes.starts.size(), 1u);
  EXPECT_EQ(world->processes.starts[0].applicationName, kPlace5);
}

TEST_F(Hold, NothingLeftAfterThePassOverIsStillNotFound) {
  Security(kPlace4Folder).dacl = L"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x40;;;BU)";
  EXPECT_EQ(RunDbvetterLaunch(fake::kSession), static_cast<UINT>(ERROR_INSTALL_FAILURE));
  EXPECT_EQ(world->log,
            (Strings{L"Begin RunDbvetterLaunch", PassedOver(L"folder grants S-1-5-32-545 0x00000040"),
                     kNotFound, L"End RunDbvetterLaunch"}));
  EXPECT_TRUE(world->processes.starts.empty());
}

struct ReleaseCase {
  const char* name;
  const char* failing;  // the operation scripted to fail, or none
  UINT result;
};

class HeldUntilStarted : public Hold, public ::testing::WithParamInterface<ReleaseCase> {};

// The checker's own two handles go first, then the file, then the folder: the reverse of opening.
TEST_P(HeldUntilStarted, ReleasedAfterCreateProcessWReturned) {
  const ReleaseCase& c = GetParam();
  if (c.failing != nullptr) world->failures[c.failing] = ERROR_ACCESS_DENIED;
  EXPECT_EQ(RunDbvetterLaunch(fake::kSession), c.result);
  Strings order;
  for (const std::wstring& entry : world->journal) {
    if (entry.rfind(L"CreateProcessW ", 0) == 0) order.push_back(L"CreateProcessW");
    if (entry.rfind(L"open file#", 0) == 0 || entry.rfind(L"close file#", 0) == 0 ||
        entry.rfind(L"close thread#", 0) == 0 || entry.rfind(L"close process#", 0) == 0) {
      order.push_back(entry.substr(0, entry.find(L'#')));
    }
  }
  // The parent folder is opened and closed within the check.
  Strings expected = {L"open file", L"open file", L"open file", L"close file", L"CreateProcessW"};
  if (c.failing == nullptr) {
    expected.insert(expected.end(), {L"close thread", L"close process"});
  }
  expected.insert(expected.end(), {L"close file", L"close file"});
  EXPECT_EQ(order, expected);
  const Strings opens = world->JournalOf(L"open file#");
  const Strings closes = world->JournalOf(L"close file#");
  ASSERT_EQ(opens.size(), 3u);
  ASSERT_EQ(closes.size(), 3u);
  EXPECT_EQ(closes[1].substr(6), opens[1].substr(5)) << "the file first";
  EXPECT_EQ(closes[2].substr(6), opens[0].substr(5)) << "then the folder";
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldUntilStarted,
                         ::testing::Values(ReleaseCase{"started", nullptr, ERROR_SUCCESS},
                                           ReleaseCase{"start_fails", "CreateProcessW",
                                                       ERROR_INSTALL_FAILURE}),
                         [](const ::testing::TestParamInfo<ReleaseCase>& info) {
                           return std::string(info.param.name);
                         });

// The deployment named it: it runs, with the warning, and is held like any other.
TEST_F(Hold, PlaceOneFailingTheCheckStillRunsWithItsWarning) {
  const std::wstring kit = L"C:\\Corvane Tools\\Dbvetter.exe";
  world->AddProgram(kit);
  world->properties[L"AI_DBVETTER.EXE"] = kit;
  world->properties[L"UILevel"] = L"5";
  Security(kit).dacl = L"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301ff;;;WD)";
  EXPECT_EQ(RunDbvetterLaunch(fake::kSession), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(world->log,
            (Strings{L"Begin RunDbvetterLaunch",
                     L"RunDbvetterLaunch: place 1 " + kit +
                         L" would not pass the trust check: file grants S-1-1-0 0x00010006",
                     L"RunDbvetterLaunch: UILevel=5 checkerSilent=N",
                     L"RunDbvetterLaunch: checker exit=0", L"End RunDbvetterLaunch"}));
  ASSERT_EQ(world->processes.starts.size(), 1u);
  EXPECT_EQ(world->processes.starts[0].applicationName, kit);
  EXPECT_EQ(world->JournalOf(L"close file#").size(), 3u);
}

// Even one that cannot be opened as the check asks: another program holds it open to delete it,
// sharing everything, which refuses the check's open but not the start.
TEST_F(Hold, PlaceOneThatCannotBeHeldStillRuns) {
  const std::wstring kit = L"C:\\Program Files\\Corvane Tools\\Dbvetter.exe";
  world->AddProgram(kit);
  world->properties[L"AI_DBVETTER.EXE"] = kit;
  world->security.files[0x7777] =
      fake::OpenFile{kit, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false};
  EXPECT_EQ(RunDbvetterLaunch(fake::kSession), static_cast<UINT>(ERROR_SUCCESS));
  ASSERT_GE(world->log.size(), 2u);
  EXPECT_EQ(world->log[1], L"RunDbvetterLaunch: place 1 " + kit +
                               L" would not pass the trust check: file not opened err=32");
  EXPECT_EQ(world->processes.starts.size(), 1u);
}

// A path too long for the line is cut, and the reason still follows it.
TEST_F(Hold, LongPathsAreCutInTheLine) {
  const std::wstring folder = L"\\\\?\\G:\\" + std::wstring(499, L'l');
  const std::wstring candidate = folder + L"\\Dbvetter.exe";
  world->properties.erase(L"ProductCode");
  world->properties[L"SOURCEDIR"] = folder;
  world->AddProgram(candidate);
  Security(folder.substr(4) + L"\\Dbvetter.exe").owner = kStranger;
  EXPECT_EQ(RunDbvetterLaunch(fake::kSession), static_cast<UINT>(ERROR_INSTALL_FAILURE));
  ASSERT_GE(world->log.size(), 2u);
  EXPECT_EQ(world->log[1], L"RunDbvetterLaunch: passed over place 5 " + candidate.substr(0, 400) +
                               L": file owner " + kStranger + L" is not trusted");
}

}  // namespace
