#include "version_gate/host_resolution.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_windows/fake_windows_test.h"
#include "gate_world.h"

namespace {

using gate::kHost;
using gate::kQuotedHost;
using gate::Logged;

constexpr WCHAR kCallerFill = 0x2A2A;

const std::wstring kCloseBlock = L"close heap";
const std::wstring kCloseService = L"close service";
const std::wstring kCloseManager = L"close sc-manager";

std::wstring Line(const std::wstring& text) { return L"log: VerifyCorvaneMinVersion: " + text; }

std::wstring ImagePathLine(const std::wstring& commandLine) {
  return Line(L"service image path: " + commandLine);
}

// A path the parser refuses for its length: 520 characters.
std::wstring Path520() { return L"C:\\" + std::wstring(520 - 3 - 4, L'l') + L".exe"; }

struct ResolutionRow {
  const char* name;
  std::function<void(fake::World&)> arrange;
  std::vector<std::wstring> events;  // log lines and releases, in order
  HostResolution status;
  const wchar_t* bufferAfter;  // nullptr: as the caller left it
};

void PrintTo(const ResolutionRow& c, std::ostream* out) { *out << c.name; }

class ResolveServiceHostOutcomes : public FakeWindowsTest,
                                   public ::testing::WithParamInterface<ResolutionRow> {};

TEST_P(ResolveServiceHostOutcomes, LinesStatusBufferAndReleaseOrder) {
  const ResolutionRow& row = GetParam();
  row.arrange(*world);
  std::vector<WCHAR> hostPath(kHostPathCapacity, kCallerFill);

  EXPECT_EQ(ResolveServiceHost(fake::kSession, hostPath.data()), row.status);

  EXPECT_EQ(gate::LinesAndReleases(*world), row.events);
  if (row.bufferAfter == nullptr) {
    for (size_t index = 0; index < kHostPathCapacity; ++index) {
      ASSERT_EQ(hostPath[index], kCallerFill) << index;
    }
  } else {
    EXPECT_EQ(std::wstring(hostPath.data()), row.bufferAfter);
  }
  // Balanced ledger: everything opened was closed, nothing twice.
  EXPECT_TRUE(world->open.empty());
  EXPECT_TRUE(world->misuse.empty());
}

void WithHost(fake::World& world) {
  gate::InstallService(world, kQuotedHost);
  world.AddFile(kHost);
}

const std::wstring kPath520 = Path520();
const std::wstring kPath519 = kPath520.substr(0, 519);

INSTANTIATE_TEST_SUITE_P(
    Rows, ResolveServiceHostOutcomes,
    ::testing::Values(
        ResolutionRow{"DatabaseDoesNotOpen",
                      [](fake::World& w) {
                        WithHost(w);
                        w.failures["OpenSCManagerW"] = ERROR_ACCESS_DENIED;
                      },
                      {Line(L"OpenSCManager failed (5)")},
                      HostResolution::Unreadable,
                      nullptr},
        ResolutionRow{"NoServiceOfThatName",
                      [](fake::World& w) { w.AddFile(kHost); },
                      {kCloseManager, Line(L"Corvane service is not installed.")},
                      HostResolution::ServiceMissing,
                      nullptr},
        ResolutionRow{"ServiceDoesNotOpenForAnotherReason",
                      [](fake::World& w) {
                        WithHost(w);
                        w.failures["OpenServiceW"] = ERROR_ACCESS_DENIED;
                      },
                      {kCloseManager, Line(L"OpenService failed (5)")},
                      HostResolution::Unreadable,
                      nullptr},
        ResolutionRow{"SizingLeavesAnotherError",
                      [](fake::World& w) {
                        WithHost(w);
                        w.failures["QueryServiceConfigW sizing"] = ERROR_SHUTDOWN_IN_PROGRESS;
                      },
                      {Line(L"QueryServiceConfig sizing failed (1115)"), kCloseService,
                       kCloseManager},
                      HostResolution::Unreadable,
                      nullptr},
        ResolutionRow{"SizingReportsNoBytes",
                      [](fake::World& w) {
                        WithHost(w);
                        w.services.sizingReportsNoBytes = true;
                      },
                      {Line(L"QueryServiceConfig sizing failed (122)"), kCloseService,
                       kCloseManager},
                      HostResolution::Unreadable,
                      nullptr},
        ResolutionRow{"NoMemoryForTheBlock",
                      [](fake::World& w) {
                        WithHost(w);
                        w.failures["HeapAlloc"] = ERROR_NOT_ENOUGH_MEMORY;
                      },
                      {Line(L"out of memory for service config."), kCloseService, kCloseManager},
                      HostResolution::OutOfMemory,
                      nullptr},
        ResolutionRow{"ConfigurationNotRead",
                      [](fake::World& w) {
                        WithHost(w);
                        w.failures["QueryServiceConfigW reading"] = ERROR_ACCESS_DENIED;
                      },
                      {Line(L"QueryServiceConfig failed (5)"), kCloseBlock, kCloseService,
                       kCloseManager},
                      HostResolution::Unreadable,
                      nullptr},
        ResolutionRow{"ConfigurationGrewAfterSizing",
                      [](fake::World& w) {
                        WithHost(w);
                        w.services.entries[L"Corvane"].binaryPathAfterSizing =
                            std::wstring(kQuotedHost) + L" --verbose";
                      },
                      {Line(L"QueryServiceConfig failed (122)"), kCloseBlock, kCloseService,
                       kCloseManager},
                      HostResolution::Unreadable,
                      nullptr},
        ResolutionRow{"NullCommandLine",
                      [](fake::World& w) {
                        WithHost(w);
                        w.services.entries[L"Corvane"].binaryPath.reset();
                      },
                      {Line(L"service has empty binary path."), kCloseBlock, kCloseService,
                       kCloseManager},
                      HostResolution::Unreadable,
                      nullptr},
        ResolutionRow{"EmptyCommandLine",
                      [](fake::World& w) {
                        gate::InstallService(w, L"");
                        w.AddFile(kHost);
                      },
                      {Line(L"service has empty binary path."), kCloseBlock, kCloseService,
                       kCloseManager},
                      HostResolution::Unreadable,
                      nullptr},
        ResolutionRow{"ParserRefusesEmptyQuotes",
                      [](fake::World& w) {
                        gate::InstallService(w, L"\"\" -k");
                        w.AddFile(kHost);
                      },
                      {ImagePathLine(L"\"\" -k"), Line(L"could not parse service image path."),
                       kCloseBlock, kCloseService, kCloseManager},
                      HostResolution::Unreadable,
                      nullptr},
        ResolutionRow{"ParserRefusesA520CharacterPath",
                      [](fake::World& w) { gate::InstallService(w, kPath520 + L" -k"); },
                      {ImagePathLine(kPath520 + L" -k"),
                       Line(L"could not parse service image path."), kCloseBlock, kCloseService,
                       kCloseManager},
                      HostResolution::Unreadable,
                      kPath519.c_str()},
        ResolutionRow{"WrongFileName",
                      [](fake::World& w) {
                        gate::InstallService(w, L"C:\\Corvane\\host.exe -k");
                        w.AddFile(L"C:\\Corvane\\host.exe");
                      },
                      {ImagePathLine(L"C:\\Corvane\\host.exe -k"), kCloseBlock, kCloseService,
                       kCloseManager,
                       Line(L"service path is not Corvane.Host.exe: C:\\Corvane\\host.exe")},
                      HostResolution::Unreadable,
                      L"C:\\Corvane\\host.exe"},
        ResolutionRow{"BlanksOnlyGiveAnEmptyName",
                      [](fake::World& w) { gate::InstallService(w, L"   "); },
                      {ImagePathLine(L"   "), kCloseBlock, kCloseService, kCloseManager,
                       Line(L"service path is not Corvane.Host.exe: ")},
                      HostResolution::Unreadable,
                      L""},
        ResolutionRow{"NothingAtThePath",
                      [](fake::World& w) { gate::InstallService(w, kQuotedHost); },
                      {ImagePathLine(kQuotedHost), kCloseBlock, kCloseService, kCloseManager,
                       Line(std::wstring(L"host exe missing at service path: ") + kHost)},
                      HostResolution::Unreadable,
                      kHost},
        ResolutionRow{"HostFound",
                      WithHost,
                      {ImagePathLine(kQuotedHost), kCloseBlock, kCloseService, kCloseManager,
                       Line(std::wstring(L"using host exe from service: ") + kHost)},
                      HostResolution::Found,
                      kHost},
        ResolutionRow{"FolderOfThatNameCountsAsFound",
                      [](fake::World& w) {
                        gate::InstallService(w, kQuotedHost);
                        w.AddFolder(kHost);
                      },
                      {ImagePathLine(kQuotedHost), kCloseBlock, kCloseService, kCloseManager,
                       Line(std::wstring(L"using host exe from service: ") + kHost)},
                      HostResolution::Found,
                      kHost}),
    [](const ::testing::TestParamInfo<ResolutionRow>& info) { return std::string(info.param.name); });

using ResolveServiceHostCalls = FakeWindowsTest;

// Everything but the log records, with the heap block's address taken out.
std::vector<std::wstring> Calls(const fake::World& world) {
  std::vector<std::wstring> calls;
  for (const std::wstring& entry : world.journal) {
    if (entry.find(L"record#") != std::wstring::npos || entry.rfind(L"log: ", 0) == 0) continue;
    const size_t mark = entry.find(L"heap#");
    calls.push_back(mark == std::wstring::npos ? entry : entry.substr(0, mark + 4));
  }
  return calls;
}

TEST_F(ResolveServiceHostCalls, AsksTheServiceManagerAsTheContractSays) {
  WithHost(*world);
  fake::ServiceEntry entry = world->services.entries[L"Corvane"];
  const std::wstring bytes = std::to_wstring(fake::ServiceConfigBytes(entry));
  WCHAR hostPath[kHostPathCapacity] = {};

  ASSERT_EQ(ResolveServiceHost(fake::kSession, hostPath), HostResolution::Found);

  // Local machine, active database, connect only; query-config only; a sizing call with no buffer
  // and a count of 0; a block of exactly the size reported, from the process heap asked for anew
  // at each use, with flags 0; the reading call with that size and a count set to it.
  const std::vector<std::wstring> expected = {
      L"OpenSCManagerW machine=(none) database=(none) access=1",
      L"open sc-manager#256",
      L"OpenServiceW Corvane access=1",
      L"open service#257",
      L"QueryServiceConfigW buffer=none size=0 count=0",
      L"GetProcessHeap",
      L"HeapAlloc flags=0 bytes=" + bytes,
      L"open heap",
      L"QueryServiceConfigW buffer=heap block size=" + bytes + L" count=" + bytes,
      L"GetProcessHeap",
      L"HeapFree flags=0 heap",
      L"close heap",
      L"close service#257",
      L"close sc-manager#256",
      std::wstring(L"GetFileAttributesW ") + kHost,
  };
  EXPECT_EQ(Calls(*world), expected);
}

TEST_F(ResolveServiceHostCalls, AGrownConfigurationIsNotQueriedAThirdTime) {
  WithHost(*world);
  world->services.entries[L"Corvane"].binaryPathAfterSizing = std::wstring(kQuotedHost) + L" -v";
  WCHAR hostPath[kHostPathCapacity] = {};
  EXPECT_EQ(ResolveServiceHost(fake::kSession, hostPath), HostResolution::Unreadable);
  EXPECT_EQ(world->JournalOf(L"QueryServiceConfigW").size(), 2u);
}

TEST_F(ResolveServiceHostCalls, AnOverlongCommandLineIsLoggedCutAndResolutionGoesOn) {
  const std::wstring commandLine = std::wstring(kQuotedHost) + L" " + std::wstring(900, L'a');
  gate::InstallService(*world, commandLine);
  world->AddFile(kHost);
  WCHAR hostPath[kHostPathCapacity] = {};

  EXPECT_EQ(ResolveServiceHost(fake::kSession, hostPath), HostResolution::Found);

  ASSERT_EQ(world->log.size(), 2u);
  const std::wstring whole = L"VerifyCorvaneMinVersion: service image path: " + commandLine;
  EXPECT_EQ(world->log[0], whole.substr(0, 767));
  EXPECT_EQ(world->log[1], std::wstring(L"VerifyCorvaneMinVersion: using host exe from service: ") + kHost);
}

TEST_F(ResolveServiceHostCalls, ThePathIsLookedUpLiterally) {
  const std::wstring unexpanded = L"%ProgramFiles%\\Corvane\\Corvane.Host.exe";
  gate::InstallService(*world, L"\"" + unexpanded + L"\"");
  world->AddFile(kHost);
  WCHAR hostPath[kHostPathCapacity] = {};

  EXPECT_EQ(ResolveServiceHost(fake::kSession, hostPath), HostResolution::Unreadable);

  EXPECT_EQ(world->JournalOf(L"GetFileAttributesW"),
            std::vector<std::wstring>{L"GetFileAttributesW " + unexpanded});
  ASSERT_FALSE(world->log.empty());
  EXPECT_EQ(world->log.back(),
            L"VerifyCorvaneMinVersion: host exe missing at service path: " + unexpanded);
}

struct NameCase {
  const char* name;
  const wchar_t* path;
  bool accepted;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class HostFileNameCheck : public FakeWindowsTest, public ::testing::WithParamInterface<NameCase> {};

// Something exists at every path, so the name alone decides.
TEST_P(HostFileNameCheck, AcceptsOnlyCorvaneHostExeAfterTheLastBackslash) {
  const NameCase& c = GetParam();
  gate::InstallService(*world, L"\"" + std::wstring(c.path) + L"\" -k");
  world->AddFile(c.path);
  WCHAR hostPath[kHostPathCapacity] = {};

  const HostResolution status = ResolveServiceHost(fake::kSession, hostPath);

  EXPECT_EQ(status, c.accepted ? HostResolution::Found : HostResolution::Unreadable);
  const std::wstring expectedLast =
      c.accepted ? L"VerifyCorvaneMinVersion: using host exe from service: " + std::wstring(c.path)
                 : L"VerifyCorvaneMinVersion: service path is not Corvane.Host.exe: " +
                       std::wstring(c.path);
  ASSERT_FALSE(world->log.empty());
  EXPECT_EQ(world->log.back(), expectedLast);
  // A refused name is never looked for on disk.
  EXPECT_EQ(world->JournalOf(L"GetFileAttributesW").size(), c.accepted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostFileNameCheck,
    ::testing::Values(NameCase{"NoSuffix", L"C:\\Corvane\\host", false},
                      NameCase{"OtherProgram", L"C:\\Tools.exe", false},
                      NameCase{"BackupCopy", L"C:\\Corvane\\Corvane.Host.exe.bak", false},
                      NameCase{"EndsInBackslash", L"C:\\Corvane\\", false},
                      NameCase{"ForwardSlashesAreNoSeparator", L"C:/Corvane/Corvane.Host.exe", false},
                      NameCase{"PrefixedName", L"C:\\Corvane\\MyCorvane.Host.exe", false},
                      NameCase{"NameAlone", L"Corvane.Host.exe", true},
                      NameCase{"MixedCase", L"D:\\x\\cOrVaNe.HoSt.ExE", true},
                      NameCase{"UpperCase", L"C:\\CORVANE\\CORVANE.HOST.EXE", true},
                      NameCase{"ForwardSlashBeforeLastBackslash", L"C:/a\\Corvane.Host.exe", true}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

}  // namespace
