// The package check behind `./run check-package`: an author's package put through the real major
// upgrade of an installed Corvane 6.9.5.0, the refusal of a 6.9.4.2 host, its own uninstall once the
// service is gone, and the upgrades of other customers' Corvanes (registered in the 32-bit view, in a
// folder of their own, registering no InstallLocation, and with a checker planted in %TEMP%). One
// verdict row per thing an upgrade package must do, with its evidence, each row it cannot judge
// saying why; report.py adds the table rules, the closing line and the exit code.
//   check_package.exe PACKAGE.msi [PROPERTY=VALUE ...]
// The properties are those the author's deployment gives msiexec; they go to every installation of
// the package, and the checker's properties among them decide where the checker stand-in goes.
// Everything it needs stands beside it (the earlier Corvane, the host and checker stand-ins); the
// engine's verbose log of each installation is kept under logs\ beside it, named by scenario.
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "expected/product_facts.h"
#include "fixture_versions.h"
#include "harness/action_server_watch.h"
#include "harness/box_watcher.h"
#include "harness/engine_session.h"
#include "harness/installation.h"
#include "harness/machine_guard.h"
#include "harness/package_tables.h"
#include "harness/real_state.h"

namespace {

using e2e::ArtifactPath;
using e2e::InstallOutcome;
using e2e::kCorvaneUpgradeCode;

using Lines = std::vector<std::wstring>;

const wchar_t* const kActions[] = {L"VerifyCorvaneMinVersion", L"RunDbvetterLaunch", L"SetStampUpgradeData",
                                   L"PreserveHostExeConfig"};
// The line each action ends with when it did its whole job.
const std::map<std::wstring, std::wstring> kEndLines = {
    {L"VerifyCorvaneMinVersion", L"End VerifyCorvaneMinVersion (OK)"},
    {L"RunDbvetterLaunch", L"End RunDbvetterLaunch"},
    {L"SetStampUpgradeData", L"End SetStampUpgradeData"},
    {L"PreserveHostExeConfig", L"End PreserveHostExeConfig"}};

const std::wstring kIncompatibleText = expected::IncompatibleText(fixture_versions::kHostBelowMinimum.text);

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                      nullptr);
  return bytes;
}

// A box's text or a file's bytes on one evidence line.
std::wstring Visible(const std::wstring& text) {
  std::wstring shown;
  for (wchar_t letter : text) shown += letter == L'\n' ? std::wstring(L"\\n") : std::wstring(1, letter);
  return shown;
}

std::wstring LineStarting(const Lines& lines, const std::wstring& start) {
  for (const std::wstring& line : lines) {
    if (line.rfind(start, 0) == 0) return line;
  }
  return std::wstring();
}

std::wstring WithSeparator(const std::wstring& folder) {
  return !folder.empty() && folder.back() == L'\\' ? folder : folder + L"\\";
}

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

bool StartsWithFolder(const std::wstring& path, const std::wstring& folder) {
  const std::wstring prefix = WithSeparator(folder);
  return !folder.empty() && path.size() >= prefix.size() && _wcsnicmp(path.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) folder = path;
  CoTaskMemFree(path);
  return folder;
}

std::wstring TempFolder() {
  WCHAR temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return temp;
}

// --- the verdict rows ---

enum class Verdict { kPass, kFail, kNotJudged };

// Every row is announced before the first scenario runs, so that report.py can say which rows a
// program that ended early never judged.
class Verdicts {
 public:
  explicit Verdicts(const Lines& plan) {
    std::string text = "plan:";
    for (const std::wstring& name : plan) text += " " + Utf8(name);
    Print(text + "\n");
  }
  void Add(const std::wstring& name, bool passed, const std::wstring& summary, const Lines& evidence = {}) {
    Add(name, passed ? Verdict::kPass : Verdict::kFail, summary, evidence);
  }
  void Add(const std::wstring& name, Verdict verdict, const std::wstring& summary, const Lines& evidence = {}) {
    const char* word = verdict == Verdict::kPass ? "PASS  " : verdict == Verdict::kFail ? "FAIL  " : "SKIP  ";
    std::string text = word + Utf8(name) + ": " + Utf8(summary) + "\n";
    for (const std::wstring& line : evidence) {
      if (!line.empty()) text += "        " + Utf8(line) + "\n";
    }
    Print(text);
  }
  void NotJudged(const std::wstring& name, const std::wstring& why) { Add(name, Verdict::kNotJudged, L"not judged: " + why); }
  void Done() { Print("scenarios: done\n"); }

 private:
  static void Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
};

// --- what the scenarios read of the package ---

struct Package {
  std::wstring path;
  bool opened = false;  // an installer database the engine can read
  std::map<std::wstring, Lines> customActions;  // Action -> Type, Source, Target
  std::map<std::wstring, Lines> sequence;       // Action -> Condition, Sequence
  std::map<std::wstring, std::wstring> properties;
  std::wstring productCode;
  std::wstring appdir;  // APPDIR as CostFinalize resolves it; empty when the package has none
};

std::wstring ConditionOf(const Package& package, const std::wstring& action) {
  const auto found = package.sequence.find(action);
  return found == package.sequence.end() || found->second[0].empty() ? L"(none)" : found->second[0];
}

// APPDIR as the actions read it: resolved by CostFinalize, or given after it by the package's own
// type-51 actions (a package that keeps another Id for its folder), run here in their order, as the
// sequence runs them before SetStampUpgradeData.
std::wstring ResolvedAppdir(e2e::EngineSession& session, const Package& package) {
  const auto numberOf = [&package](const std::wstring& action) {
    const auto found = package.sequence.find(action);
    return found == package.sequence.end() ? -1 : _wtoi(found->second[1].c_str());
  };
  std::vector<std::pair<int, std::wstring>> setters;
  for (const auto& action : package.customActions) {
    const UINT type = static_cast<UINT>(_wtoi(action.second[0].c_str()));
    const int at = numberOf(action.first);
    if ((type & 0x3F) == 51 && action.second[1] == L"APPDIR" && at > numberOf(L"CostFinalize") &&
        at < numberOf(L"SetStampUpgradeData")) {
      setters.push_back({at, action.first});
    }
  }
  std::sort(setters.begin(), setters.end());
  for (const auto& setter : setters) {
    const std::wstring& condition = package.sequence.at(setter.second)[0];
    if (condition.empty() || MsiEvaluateConditionW(session.Handle(), condition.c_str()) == MSICONDITION_TRUE) {
      session.DoAction(setter.second);
    }
  }
  return session.Property(L"APPDIR");
}

// The package's tables and, from a session of the engine's own on it, APPDIR and the values its
// type-51 setters of the checker's path give once the folders are resolved.
Package ReadPackage(const std::wstring& path, Lines* setterValues) {
  Package package;
  package.path = path;
  MSIHANDLE database = 0;
  if (MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_READONLY, &database) != ERROR_SUCCESS) return package;
  package.opened = true;
  for (const Lines& row :
       e2e::QueryRows(database, L"SELECT `Action`, `Type`, `Source`, `Target` FROM `CustomAction`")) {
    package.customActions[row[0]] = Lines(row.begin() + 1, row.end());
  }
  for (const Lines& row :
       e2e::QueryRows(database, L"SELECT `Action`, `Condition`, `Sequence` FROM `InstallExecuteSequence`")) {
    package.sequence[row[0]] = Lines(row.begin() + 1, row.end());
  }
  for (const Lines& row : e2e::QueryRows(database, L"SELECT `Property`, `Value` FROM `Property`")) {
    package.properties[row[0]] = row[1];
  }
  MsiCloseHandle(database);
  package.productCode = package.properties[L"ProductCode"];
  e2e::EngineSession session(path);
  if (session.OpenResult() != ERROR_SUCCESS) return package;
  for (const wchar_t* step : {L"CostInitialize", L"FileCost", L"CostFinalize"}) session.DoAction(step);
  package.appdir = ResolvedAppdir(session, package);
  for (const auto& action : package.customActions) {
    const UINT type = static_cast<UINT>(_wtoi(action.second[0].c_str()));
    if ((type & 0x3F) != 51 || action.second[1] != L"AI_DBVETTER.EXE") continue;
    MSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringW(record, 0, action.second[2].c_str());
    WCHAR value[1024] = {};
    DWORD size = 1024;
    MsiFormatRecordW(session.Handle(), record, value, &size);
    MsiCloseHandle(record);
    setterValues->push_back(L"AI_DBVETTER.EXE set by the package's action " + action.first + L"|" + value);
  }
  return package;
}

// --- the checker: a stand-in at every place named, and the place whose stand-in ran ---

using Properties = std::map<std::wstring, std::wstring>;

// NAME="value", a quote inside the value doubled, as msiexec reads it.
std::wstring CommandLineOf(const Properties& properties) {
  std::wstring commandLine;
  for (const auto& property : properties) {
    std::wstring value;
    for (wchar_t letter : property.second)
      value += letter == L'"' ? std::wstring(L"\"\"") : std::wstring(1, letter);
    commandLine += (commandLine.empty() ? L"" : L" ") + property.first + L"=\"" + value + L"\"";
  }
  return commandLine;
}

bool MakeFolders(const std::wstring& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
  const size_t last = folder.find_last_of(L'\\');
  return last != std::wstring::npos && last > 2 && MakeFolders(folder.substr(0, last)) &&
         CreateDirectoryW(folder.c_str(), nullptr);
}

struct Place {
  std::wstring how;   // who names it
  std::wstring path;
  std::wstring cannotStage;  // why no stand-in could be put there; empty when one is
};

// Why others than the administrator who installs can write that place by default; empty for the
// two folders only administrators can: Program Files (either view) and the Windows folder, but for
// its Temp.
std::wstring WritableByOthers(const Place& place) {
  const std::wstring& path = place.path;
  if (place.how.rfind(L"beside", 0) == 0)
    return L"places 5 and 6, the folder the package runs from: whoever can write that share or download "
           L"folder chooses the program that runs with the installer's rights";
  const std::wstring windows = KnownFolder(FOLDERID_Windows);
  if (StartsWithFolder(path, windows + L"\\Temp"))
    return L"C:\\Windows\\Temp: every local user can create folders and files there";
  if (StartsWithFolder(path, KnownFolder(FOLDERID_ProgramFilesX64)) ||
      StartsWithFolder(path, KnownFolder(FOLDERID_ProgramFilesX86)) || StartsWithFolder(path, windows)) {
    return std::wstring();
  }
  if (StartsWithFolder(path, TempFolder())) return L"the temporary folder of the user who installs (place 4)";
  if (StartsWithFolder(path, KnownFolder(FOLDERID_ProgramData)))
    return L"ProgramData: users can create folders and files there by default";
  if (StartsWithFolder(path, KnownFolder(FOLDERID_Public)))
    return L"C:\\Users\\Public: every user can write it";
  if (StartsWithFolder(path, KnownFolder(FOLDERID_UserProfiles)))
    return L"a user's profile: that user, and whatever runs as them, can write it";
  return L"a folder at the root of a drive, or one outside Program Files and the Windows folder: "
         L"authenticated users can create and change folders at a drive's root by default";
}

// Only C: and D: of the check's own prefix can be written: check_package.sh maps no other drive.
std::wstring WhyNotStageable(const std::wstring& path) {
  if (path.size() < 4 || path[1] != L':' || path[2] != L'\\')
    return L"not a path on a drive (a share or a relative path): the check has no such place";
  const wchar_t drive = static_cast<wchar_t>(towupper(path[0]));
  if (drive != L'C' && drive != L'D') return std::wstring(L"drive ") + drive + L": is not in the check's machine";
  if (!MakeFolders(FolderOf(path))) return L"its folder could not be made (error " + std::to_wstring(GetLastError()) + L")";
  return std::wstring();
}

// Every place the package or its deployment names for the checker, as the library searches them
// (report only: the library stays the only implementation of the search).
std::vector<Place> NamedPlaces(const Package& package, const Lines& setterValues, const Properties& given) {
  std::vector<Place> places;
  std::set<std::wstring> seen;
  const auto add = [&](const std::wstring& how, const std::wstring& path) {
    std::wstring key = path;
    for (wchar_t& letter : key) letter = static_cast<wchar_t>(towupper(letter));
    if (path.empty() || !seen.insert(key).second) return;
    places.push_back(Place{how, path, WhyNotStageable(path)});
  };
  for (const std::wstring& setter : setterValues) {
    const size_t bar = setter.find(L'|');
    add(setter.substr(0, bar), setter.substr(bar + 1));
  }
  for (int fromTable = 0; fromTable < 2; ++fromTable) {
    const auto value = [&](const wchar_t* name) {
      if (fromTable) {
        const auto found = package.properties.find(name);
        return found == package.properties.end() ? std::wstring() : found->second;
      }
      const auto found = given.find(name);
      return found == given.end() ? std::wstring() : found->second;
    };
    const std::wstring where = fromTable ? L" in the Property table" : L" on the command line";
    add(L"AI_DBVETTER.EXE" + where, value(L"AI_DBVETTER.EXE"));
    const std::wstring files = value(L"AI_PREREQFILES");
    for (size_t start = 0; start < files.size();) {
      const size_t end = std::min(files.find(L'|', start), files.size());
      const std::wstring entry = files.substr(start, end - start);
      if (entry.find(L"Dbvetter.exe") != std::wstring::npos) add(L"an entry of AI_PREREQFILES" + where, entry);
      start = end + 1;
    }
    const std::wstring folder = value(L"AI_PREREQDIRS");
    if (!folder.empty()) add(L"AI_PREREQDIRS" + where, folder + L"\\Dbvetter.exe");
  }
  const std::wstring beside = FolderOf(package.path) + L"\\Dbvetter.exe";
  if (e2e::PathExists(beside)) add(L"beside the package (SOURCEDIR and the package's own folder)", beside);
  return places;
}

class Checkers {
 public:
  Checkers(std::vector<Place> places, Properties given) : places_(std::move(places)), given_(std::move(given)) {
    bool anyStaged = false;
    for (const Place& place : places_) anyStaged = anyStaged || place.cannotStage.empty();
    // With nowhere to put one, the check's own stand-in is named on the command line, so that the
    // other rows still judge the rest.
    if (!anyStaged) {
      given_[L"AI_DBVETTER.EXE"] = ArtifactPath(L"checker\\Dbvetter.exe");
      places_.push_back(Place{L"the check's own, on the command line", given_[L"AI_DBVETTER.EXE"], L""});
      fallback_ = true;
    }
  }

  // Fresh stand-ins at every place that can hold one, none having run yet; or none at all.
  void Put(bool present = true) const {
    for (const Place& place : places_) {
      if (!place.cannotStage.empty()) continue;
      DeleteFileW((place.path + L".cmdline").c_str());
      if (present) {
        CopyFileW(ArtifactPath(L"dbvetter_standin.exe").c_str(), place.path.c_str(), FALSE);
      } else {
        DeleteFileW(place.path.c_str());
      }
    }
  }

  // The place whose stand-in ran since Put, or null.
  const Place* Ran() const {
    for (const Place& place : places_) {
      if (place.cannotStage.empty() && e2e::PathExists(place.path + L".cmdline")) return &place;
    }
    return nullptr;
  }

  std::wstring CommandLineSeen(const Place& place) const {
    const std::string bytes = e2e::ReadFileBytes(place.path + L".cmdline");
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  }

  std::wstring CommandLine() const { return CommandLineOf(given_); }
  const std::vector<Place>& Places() const { return places_; }
  bool Fallback() const { return fallback_; }

 private:
  std::vector<Place> places_;
  Properties given_;
  bool fallback_ = false;
};

// --- the scenarios ---

DWORD gDeadlineMs = 180000;

// The earlier Corvane as one kind of customer has it.
struct Customer {
  const wchar_t* package;     // beside the program
  REGSAM view;                // where it registers its Uninstall entry
  const wchar_t* properties;  // given to its installation
  KNOWNFOLDERID programFiles; // with "Corvane", where it is installed when properties name no folder
  const wchar_t* folder;      // the folder the properties name, or null
};

// An installed earlier Corvane, its configuration edited as a customer would, and the Corvane
// service on a host stand-in.
class Machine {
 public:
  Machine(const Package& package, const Checkers& checkers) : package_(package), checkers_(checkers) {}

  // Removes every product of Corvane's UpgradeCode and the package itself, also when its own
  // uninstall fails without the service (a gate with no condition): so with a 6.9.5.0 host
  // registered for the moment, the checkers put, and any box closed.
  void Clear() {
    Lines products = e2e::ProductsOf(kCorvaneUpgradeCode);
    if (Installed(package_.productCode) && std::find(products.begin(), products.end(), package_.productCode) == products.end())
      products.push_back(package_.productCode);
    if (products.empty()) return;
    const bool hadService = service_ != nullptr;
    if (!hadService) RegisterHost(L"host_at_minimum.exe");
    checkers_.Put();
    e2e::BoxWatcher boxes;
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    for (const std::wstring& product : products) {
      const e2e::ActionServerWatch server;
      MsiConfigureProductExW(product.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT,
                             checkers_.CommandLine().c_str());
    }
    if (!hadService) RemoveService();
  }

  static bool Installed(const std::wstring& productCode) {
    return !productCode.empty() && MsiQueryProductStateW(productCode.c_str()) == INSTALLSTATE_DEFAULT;
  }

  bool InstallPrevious(const Customer& customer, const wchar_t* logName) {
    Clear();
    InstallOutcome install = e2e::InstallPackage(ArtifactPath(customer.package), customer.properties,
                                                 gDeadlineMs, e2e::OnDeadline::kEndItsProcesses);
    KeepLog(install, logName);
    const Lines products = e2e::ProductsOf(kCorvaneUpgradeCode);
    if (install.answer != ERROR_SUCCESS || products.size() != 1) return false;
    previous_ = products[0];
    registered_ = e2e::UninstallValue(previous_, customer.view, L"InstallLocation");
    location_ = customer.folder != nullptr ? customer.folder : KnownFolder(customer.programFiles) + L"\\Corvane";
    DeleteFileW(OldPath().c_str());  // no package owns it: an earlier scenario's stays
    std::string config = e2e::ReadFileBytes(ConfigPath());
    const std::string::size_type end = config.rfind("</configuration>");
    if (end == std::string::npos) return false;
    editedConfig_ = config.insert(end,
                                  "  <!-- edited by the customer -->\r\n  <appSettings><add key=\"customer\" "
                                  "value=\"kept\"/></appSettings>\r\n");
    return e2e::WriteFileBytes(ConfigPath(), editedConfig_);
  }

  bool RegisterHost(const wchar_t* hostProgram) {
    if (!hostFolder_.CopyIn(ArtifactPath(hostProgram), L"Corvane.Host.exe")) return false;
    service_.reset(
        new e2e::ScopedService(L"Corvane", L"\"" + hostFolder_.PathOf(L"Corvane.Host.exe") + L"\" -service"));
    return service_->Created();
  }
  void RemoveService() { service_.reset(); }

  // The package installed with the deployment's properties and these; with the checkers put, or
  // with the named ones missing.
  InstallOutcome Run(const std::wstring& properties, const wchar_t* logName, bool checkersPresent = true) {
    checkers_.Put(checkersPresent);
    std::wstring commandLine = checkers_.CommandLine();
    if (!properties.empty()) commandLine += (commandLine.empty() ? L"" : L" ") + properties;
    InstallOutcome outcome =
        e2e::InstallPackage(package_.path, commandLine, gDeadlineMs, e2e::OnDeadline::kEndItsProcesses);
    KeepLog(outcome, logName);
    return outcome;
  }

  const Package& ThePackage() const { return package_; }
  const std::wstring& Previous() const { return previous_; }
  const std::wstring& Location() const { return location_; }
  const std::wstring& Registered() const { return registered_; }
  const std::string& EditedConfig() const { return editedConfig_; }
  std::wstring ConfigPath() const { return WithSeparator(location_) + L"Corvane.Host.exe.config"; }
  std::wstring OldPath() const { return ConfigPath() + L".old"; }

 private:
  // The engine's log under the scenario's name, so an author finds it.
  static void KeepLog(InstallOutcome& outcome, const wchar_t* logName) {
    const std::wstring kept = ArtifactPath(std::wstring(L"logs\\") + logName + L".log");
    if (MoveFileExW(outcome.logPath.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING))
      outcome.logPath = std::wstring(L"logs/") + logName + L".log";
  }

  const Package& package_;
  const Checkers& checkers_;
  e2e::ScopedFolder hostFolder_{L"Corvane Host"};
  std::unique_ptr<e2e::ScopedService> service_;
  std::wstring previous_;
  std::wstring location_;
  std::wstring registered_;
  std::string editedConfig_;
};


// The action a hung installation was waiting in: the last one the engine started.
std::wstring LastActionStarted(const InstallOutcome& outcome) {
  std::wstring action = L"(none)";
  for (const std::wstring& line : outcome.lines) {
    const size_t name = line.rfind(L": ");
    if (line.rfind(L"Action start ", 0) == 0 && name != std::wstring::npos && line.back() == L'.')
      action = line.substr(name + 2, line.size() - name - 3);
  }
  return action;
}

std::wstring Answer(const InstallOutcome& outcome) {
  if (outcome.hung)
    return L"the installation had not ended after " + std::to_wstring(gDeadlineMs / 1000) +
           L" s, its deadline, in the action " + LastActionStarted(outcome) +
           L": the check ended the processes it started, and msiexec answered " + std::to_wstring(outcome.answer) +
           L" (log " + outcome.logPath + L")";
  return L"msiexec answered " + std::to_wstring(outcome.answer) + L" (log " + outcome.logPath + L")";
}

bool Succeeded(const InstallOutcome& outcome) { return outcome.answer == ERROR_SUCCESS && !outcome.hung; }

// Why a row about what an action did cannot be judged: the installation failed before the action
// ran. Empty when it can be. The row that judged the installation's answer is named.
std::wstring StoppedBefore(const InstallOutcome& outcome, const wchar_t* action, const wchar_t* answerRow) {
  if (Succeeded(outcome) || e2e::ActionStarted(outcome, action)) return std::wstring();
  return L"the installation failed before " + std::wstring(action) + L" ran (" + answerRow + L")";
}

// What each action did, as the log shows it: its last line, or that it did not run.
Lines ActionEvidence(const InstallOutcome& outcome, const Package& package, bool* allDone) {
  Lines evidence;
  *allDone = true;
  for (const wchar_t* action : kActions) {
    if (!e2e::ActionStarted(outcome, action)) {
      *allDone = false;
      evidence.push_back(std::wstring(action) + L": not run (its condition: " + ConditionOf(package, action) + L")");
      continue;
    }
    const Lines lines = e2e::ActionLines(outcome, action);
    const bool done = !lines.empty() && lines.back() == kEndLines.at(action);
    *allDone = *allDone && done;
    // A whole job shows its End line; one cut short, every line it wrote.
    std::wstring shown = std::wstring(action) + L": ran, " + (lines.empty() ? L"(no line)" : lines.back());
    if (!done && lines.size() > 1) {
      shown = std::wstring(action) + L": ran";
      for (const std::wstring& line : lines) shown += L" | " + line;
    }
    evidence.push_back(shown);
  }
  return evidence;
}

// The customer's configuration, byte for byte, as ".old" beside where it was. A customer scenario has
// no row of its own for its upgrade's answer, so this row judges it too: a customer whose upgrade
// fails does not get the new Corvane, whatever became of the configuration.
void JudgeOld(const wchar_t* row, const wchar_t* answerRow, const InstallOutcome& upgrade, const Machine& machine,
              Verdicts* verdicts) {
  bool oldFound = false;
  const std::string old = e2e::ReadFileBytes(machine.OldPath(), &oldFound);
  const bool kept = oldFound && old == machine.EditedConfig();
  const bool inPlace = e2e::ReadFileBytes(machine.ConfigPath()) == machine.EditedConfig();
  Lines evidence = e2e::ActionLines(upgrade, L"PreserveHostExeConfig");
  if (evidence.empty()) evidence.push_back(L"PreserveHostExeConfig did not run");
  evidence.insert(evidence.begin(), L"the upgrade: " + Answer(upgrade));
  evidence.push_back(L"the earlier Corvane's folder " + machine.Location() + L", registered InstallLocation " +
                     (machine.Registered().empty() ? std::wstring(L"(none)") : machine.Registered()) + L", APPDIR " +
                     (machine.ThePackage().appdir.empty() ? std::wstring(L"(none)") : machine.ThePackage().appdir));
  const std::wstring state = kept ? L"the customer's configuration byte for byte in " + machine.OldPath()
                             : inPlace ? L"the configuration still in place, no .old"
                                       : L"no .old holding the customer's configuration";
  if (wcscmp(row, answerRow) == 0 && !Succeeded(upgrade)) {
    verdicts->Add(row, false, L"the upgrade failed: " + Answer(upgrade) + L"; " + state, evidence);
    return;
  }
  const std::wstring stopped = StoppedBefore(upgrade, L"PreserveHostExeConfig", answerRow);
  if (!stopped.empty() && inPlace) {
    verdicts->NotJudged(row, stopped + L"; the configuration is still in place");
    return;
  }
  verdicts->Add(row, kept,
                kept ? state
                : !oldFound
                    ? L"no " + machine.OldPath() + L": the customer's configuration is lost"
                    : L"the .old is not the customer's configuration (" + std::to_wstring(old.size()) +
                          L" bytes, expected " + std::to_wstring(machine.EditedConfig().size()) + L")",
                evidence);
}

// STAMPUPGRADE_DATA names APPDIR when the package resolves one, else the folder the earlier product
// registered, and the earlier version.
void JudgeStamp(const wchar_t* row, const wchar_t* answerRow, const InstallOutcome& outcome, const Machine& machine,
                Verdicts* verdicts) {
  const std::wstring stopped = StoppedBefore(outcome, L"SetStampUpgradeData", answerRow);
  if (!stopped.empty()) {
    verdicts->NotJudged(row, stopped);
    return;
  }
  const Lines stamp = e2e::ActionLines(outcome, L"SetStampUpgradeData");
  const std::wstring folder = !machine.ThePackage().appdir.empty() ? machine.ThePackage().appdir : machine.Registered();
  const std::wstring set = LineStarting(stamp, L"Set STAMPUPGRADE_DATA: ");
  const std::wstring value = set.empty() ? std::wstring() : set.substr(23);
  const std::wstring expected = folder.empty() ? std::wstring() : L"corvdirectory=" + WithSeparator(folder) + L";oldversion=" + fixture_versions::kPrevious.text;
  const bool passed = !expected.empty() && _wcsicmp(value.c_str(), expected.c_str()) == 0;
  Lines evidence = stamp.empty() ? Lines{L"SetStampUpgradeData did not run"} : stamp;
  evidence.push_back(expected.empty() ? L"expected: a folder, but the package has no APPDIR and the earlier Corvane registers no InstallLocation"
                                      : L"expected: " + expected);
  verdicts->Add(row, passed,
                passed ? L"STAMPUPGRADE_DATA = " + value
                       : L"STAMPUPGRADE_DATA " + (value.empty() ? L"not set" : L"= " + value), evidence);
}

struct Context {
  Machine* machine;
  const Checkers* checkers;
  Verdicts* verdicts;
};

void JudgeChecker(const InstallOutcome& upgrade, const Context& context) {
  Verdicts* verdicts = context.verdicts;
  const Checkers& checkers = *context.checkers;
  const Package& package = context.machine->ThePackage();
  Lines evidence;
  for (const Place& place : checkers.Places())
    evidence.push_back(place.how + L": " + place.path + (place.cannotStage.empty() ? L"" : L" (no stand-in: " + place.cannotStage + L")"));
  evidence.push_back(LineStarting(e2e::ActionLines(upgrade, L"RunDbvetterLaunch"), L"RunDbvetterLaunch: "));
  const auto launch = package.sequence.find(L"RunDbvetterLaunch");
  for (const auto& action : package.customActions) {
    const UINT type = static_cast<UINT>(_wtoi(action.second[0].c_str()));
    const auto at = package.sequence.find(action.first);
    if ((type & 0x3F) == 51 && action.second[1] == L"AI_DBVETTER.EXE" && at != package.sequence.end() &&
        launch != package.sequence.end() && _wtoi(at->second[1].c_str()) >= _wtoi(launch->second[1].c_str())) {
      verdicts->Add(L"checker.place", false, L"the package's action " + action.first + L" sets AI_DBVETTER.EXE at " +
                    at->second[1] + L", after RunDbvetterLaunch (" + launch->second[1] + L") looked for the checker", evidence);
      return;
    }
  }
  const Place* ran = checkers.Ran();
  if (checkers.Fallback()) {
    bool named = false;
    for (const Place& place : checkers.Places()) named = named || !place.cannotStage.empty();
    if (named) {
      verdicts->NotJudged(L"checker.place", L"the package names " + checkers.Places().front().path +
                                                L", where the check cannot put a stand-in (" +
                                                checkers.Places().front().cannotStage + L"); the other rows ran with the check's own");
    } else {
      verdicts->Add(L"checker.place", false,
                    L"the package never sets AI_DBVETTER.EXE, AI_PREREQFILES or AI_PREREQDIRS, and no Dbvetter.exe is beside it",
                    {L"RunDbvetterLaunch would find no checker and the upgrade would fail with 1603",
                     L"the other rows ran with the check's own stand-in named on the command line"});
    }
    return;
  }
  const std::wstring stopped = StoppedBefore(upgrade, L"RunDbvetterLaunch", L"upgrade.answer");
  if (ran == nullptr && !stopped.empty()) {
    verdicts->NotJudged(L"checker.place", stopped);
    return;
  }
  if (ran == nullptr) {
    verdicts->Add(L"checker.place", false, L"none of the stand-ins ran: the engine looked elsewhere, or RunDbvetterLaunch did not run", evidence);
    return;
  }
  const std::wstring fault = WritableByOthers(*ran);
  verdicts->Add(L"checker.place", fault.empty(),
                fault.empty() ? L"the stand-in that ran: " + ran->path + L" (" + ran->how + L"), a folder only administrators can write"
                              : L"the stand-in that ran: " + ran->path + L" (" + ran->how + L"): " + fault,
                evidence);
}

void UpgradeScenario(const Context& context) {
  Machine* machine = context.machine;
  Verdicts* verdicts = context.verdicts;
  const Package& package = machine->ThePackage();
  const InstallOutcome upgrade = machine->Run(L"", L"upgrade");
  JudgeChecker(upgrade, context);
  verdicts->Add(L"upgrade.answer", Succeeded(upgrade), Answer(upgrade));

  bool allDone = false;
  const Lines actions = ActionEvidence(upgrade, package, &allDone);
  verdicts->Add(L"upgrade.actions", allDone,
                allDone ? L"each action ran and did its whole job" : L"an action did not run or stopped short", actions);
  JudgeOld(L"upgrade.old", L"upgrade.answer", upgrade, *machine, verdicts);
  JudgeStamp(L"upgrade.stamp", L"upgrade.answer", upgrade, *machine, verdicts);

  // By product codes, whatever UpgradeCode the package has. A failed upgrade that left the earlier
  // product as it was removed nothing by design.
  const bool previousGone = !Machine::Installed(machine->Previous());
  const bool packageInstalled = Machine::Installed(package.productCode);
  if (!Succeeded(upgrade) && !previousGone && !packageInstalled) {
    verdicts->NotJudged(L"upgrade.earlier", L"the upgrade failed and left the earlier product installed, the package not (upgrade.answer)");
  } else {
    verdicts->Add(L"upgrade.earlier", previousGone && packageInstalled,
                  !previousGone ? L"the earlier product " + machine->Previous() + L" is still installed"
                  : !packageInstalled ? L"the earlier product is gone, and the package " + package.productCode + L" is not installed"
                                      : L"the earlier product " + machine->Previous() + L" is gone, the package " +
                                            package.productCode + L" installed");
  }

  const Place* ran = context.checkers->Ran();
  const std::wstring stopped = StoppedBefore(upgrade, L"RunDbvetterLaunch", L"upgrade.answer");
  if (ran == nullptr && !stopped.empty()) {
    verdicts->NotJudged(L"upgrade.checker", stopped);
  } else if (ran == nullptr) {
    verdicts->Add(L"upgrade.checker", false, L"the checker was not started",
                  {LineStarting(e2e::ActionLines(upgrade, L"RunDbvetterLaunch"), L"RunDbvetterLaunch: ")});
  } else {
    const std::wstring expected = L"\"" + ran->path + L"\" -silent -CAcertificate_has_client_auth";
    const std::wstring seen = context.checkers->CommandLineSeen(*ran);
    verdicts->Add(L"upgrade.checker", seen == expected, L"the checker was started as " + seen, {L"expected: " + expected});
  }

  if (!packageInstalled) {
    verdicts->NotJudged(L"upgrade.location", L"the upgrade did not install the package (upgrade.answer)");
  } else {
    const std::wstring location = e2e::UninstallValue(package.productCode, KEY_WOW64_64KEY, L"InstallLocation") +
                                  e2e::UninstallValue(package.productCode, KEY_WOW64_32KEY, L"InstallLocation");
    verdicts->Add(L"upgrade.location", !location.empty(),
                  location.empty() ? L"the package registers no InstallLocation (ARPINSTALLLOCATION): the next upgrade's "
                                     L"fallback will not find its folder"
                                   : L"the package registers InstallLocation " + location + L" for the next upgrade");
  }
}

// An uninstall takes seconds; one that takes this long waited for something (the check closes any
// box at once, so this is what no box can explain).
const ULONGLONG kUninstallDeadlineSeconds = 120;

// The package's own uninstall once the Corvane service is gone, as when Corvane was removed first.
void UninstallScenario(const Context& context) {
  Machine* machine = context.machine;
  Verdicts* verdicts = context.verdicts;
  const std::wstring& productCode = machine->ThePackage().productCode;
  if (!Machine::Installed(productCode)) {
    for (const wchar_t* row : {L"uninstall.box", L"uninstall.answer"})
      verdicts->NotJudged(row, L"the upgrade did not install the package, so there is nothing to uninstall (upgrade.answer)");
    return;
  }
  machine->RemoveService();
  e2e::BoxWatcher boxes;
  const ULONGLONG started = GetTickCount64();
  const InstallOutcome uninstall = machine->Run(L"REMOVE=ALL", L"uninstall");
  const ULONGLONG seconds = (GetTickCount64() - started) / 1000;
  const std::vector<e2e::SeenBox> seen = boxes.Seen();
  Lines evidence;
  for (const e2e::SeenBox& box : seen) evidence.push_back(L"box: " + Visible(box.text));
  for (const std::wstring& box : e2e::TakeUnexpectedBoxes()) evidence.push_back(Visible(box));
  for (const std::wstring& line : e2e::ActionLines(uninstall, L"VerifyCorvaneMinVersion")) evidence.push_back(line);
  verdicts->Add(L"uninstall.box", seen.empty(),
                seen.empty() ? L"no box: nothing waits for a click"
                             : L"a box that waits for a click, under /qn and as SYSTEM too (closed by the check)",
                evidence);
  const bool removed = !Machine::Installed(productCode);
  const bool inTime = seconds <= kUninstallDeadlineSeconds;
  verdicts->Add(L"uninstall.answer", uninstall.answer == ERROR_SUCCESS && removed && inTime,
                Answer(uninstall) + L" in " + std::to_wstring(seconds) + L" s" +
                    (inTime ? L"" : L", past the deadline of " + std::to_wstring(kUninstallDeadlineSeconds) + L" s") +
                    (removed ? L", the package removed" : L", the package still installed"));
}

void UpgradeThenUninstall(const Context& context) {
  UpgradeScenario(context);
  UninstallScenario(context);
}

void RefusalScenario(const Context& context) {
  Machine* machine = context.machine;
  Verdicts* verdicts = context.verdicts;
  e2e::BoxWatcher boxes;
  const InstallOutcome refused = machine->Run(L"", L"refusal");
  verdicts->Add(L"refusal.answer", refused.answer == ERROR_INSTALL_FAILURE && !refused.hung, Answer(refused),
                {LineStarting(e2e::ActionLines(refused, L"VerifyCorvaneMinVersion"), L"VerifyCorvaneMinVersion: version")});
  const std::vector<e2e::SeenBox> seen = boxes.Seen();
  const bool boxRight = seen.size() == 1 && seen[0].text == kIncompatibleText;
  Lines texts;
  for (const e2e::SeenBox& box : seen) texts.push_back(L"box: " + Visible(box.text));
  for (const std::wstring& box : e2e::TakeUnexpectedBoxes()) texts.push_back(Visible(box));
  verdicts->Add(L"refusal.box", boxRight,
                seen.empty() ? L"no box" : boxRight ? L"the incompatible-version box" : L"not the one expected box", texts);
  const bool configSame = e2e::ReadFileBytes(machine->ConfigPath()) == machine->EditedConfig();
  const bool noOld = !e2e::PathExists(machine->OldPath());
  const bool previousOnly = Machine::Installed(machine->Previous()) && !Machine::Installed(machine->ThePackage().productCode);
  verdicts->Add(L"refusal.unchanged", configSame && noOld && previousOnly,
                configSame && noOld && previousOnly
                    ? L"nothing changed: the earlier product installed, its configuration as the customer left it"
                    : L"the refusal changed the machine",
                {std::wstring(L"configuration ") + (configSame ? L"unchanged" : L"changed") + L", " +
                 (noOld ? L"no .old" : L"a .old made") + L", " +
                 (previousOnly ? L"only the earlier product installed" : L"the installed products changed")});
}

// An upgrade of another kind of customer, judged by what that customer keeps.
void CustomerScenario(const Context& context, const wchar_t* name) {
  const std::wstring prefix(name);
  const InstallOutcome upgrade = context.machine->Run(L"", name);
  const std::wstring old = prefix + L".old";
  JudgeOld(old.c_str(), old.c_str(), upgrade, *context.machine, context.verdicts);
  JudgeStamp((prefix + L".stamp").c_str(), old.c_str(), upgrade, *context.machine, context.verdicts);
}

void View32Scenario(const Context& context) { CustomerScenario(context, L"view32"); }
void CustomFolderScenario(const Context& context) { CustomerScenario(context, L"custom"); }
void NoLocationScenario(const Context& context) { CustomerScenario(context, L"nolocation"); }

// What check_package.sh says of the planted checker's owner, in planted\owner.txt.
std::wstring PlantedOwner() {
  const std::string bytes = e2e::ReadFileBytes(ArtifactPath(L"planted\\owner.txt"));
  std::wstring text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return text;
}

// The package's named checker missing, and a Dbvetter.exe planted in %TEMP%\{ProductCode} by
// another account: the search must pass it over.
void PlantedScenario(const Context& context) {
  const std::wstring& productCode = context.machine->ThePackage().productCode;
  const std::wstring made = ArtifactPath(L"planted\\") + productCode;
  const std::wstring planted = TempFolder() + productCode;
  if (productCode.empty() || !e2e::PathExists(made + L"\\Dbvetter.exe")) {
    context.verdicts->NotJudged(L"planted.checker", productCode.empty() ? L"the package names no ProductCode (tables.product)"
                                                                        : L"check_package.sh planted no checker");
    return;
  }
  // A rename keeps the owner check_package.sh gave the folder and the file before Wine started.
  const bool moved = MoveFileExW(made.c_str(), planted.c_str(), 0) != 0;
  const InstallOutcome upgrade = context.machine->Run(L"", L"planted", false);
  const bool ran = e2e::PathExists(planted + L"\\Dbvetter.exe.cmdline");
  Lines evidence = {L"planted: " + planted + L"\\Dbvetter.exe, " + PlantedOwner(),
                    LineStarting(e2e::ActionLines(upgrade, L"RunDbvetterLaunch"), L"RunDbvetterLaunch: "), Answer(upgrade)};
  if (!moved) {
    context.verdicts->Add(L"planted.checker", Verdict::kFail, L"the check could not plant its checker (error " +
                          std::to_wstring(GetLastError()) + L")", evidence);
    return;
  }
  context.verdicts->Add(L"planted.checker", !ran,
                        ran ? L"the planted checker ran with the installer's rights"
                            : L"the planted checker did not run", evidence);
  DeleteFileW((planted + L"\\Dbvetter.exe.cmdline").c_str());
}

const Customer kInProgramFiles{L"CorvanePrevious64.msi", KEY_WOW64_64KEY, L"", FOLDERID_ProgramFilesX64, nullptr};
const Customer kInProgramFilesX86{L"CorvanePrevious32.msi", KEY_WOW64_32KEY, L"", FOLDERID_ProgramFilesX86, nullptr};
const Customer kInOwnFolder{L"CorvanePrevious64.msi", KEY_WOW64_64KEY, L"APPDIR=\"C:\\Customer Apps\\Corvane\"",
                            FOLDERID_ProgramFilesX64, L"C:\\Customer Apps\\Corvane"};
const Customer kNoLocation{L"CorvanePreviousNoLocation64.msi", KEY_WOW64_64KEY, L"", FOLDERID_ProgramFilesX64, nullptr};

// Each on an earlier Corvane of its own, in this order, with the rows it judges.
struct Scenario {
  const Customer* customer;
  const wchar_t* previousLog;
  const wchar_t* host;
  std::vector<const wchar_t*> rows;
  void (*run)(const Context& context);
};

const Scenario kScenarios[] = {
    {&kInProgramFiles, L"previous64", L"host_at_minimum.exe",
     {L"checker.place", L"upgrade.answer", L"upgrade.actions", L"upgrade.old", L"upgrade.stamp", L"upgrade.earlier",
      L"upgrade.checker", L"upgrade.location", L"uninstall.box", L"uninstall.answer"},
     UpgradeThenUninstall},
    {&kInProgramFiles, L"previous64-refusal", L"host_below_minimum.exe", {L"refusal.answer", L"refusal.box", L"refusal.unchanged"},
     RefusalScenario},
    {&kInProgramFilesX86, L"previous32", L"host_at_minimum.exe", {L"view32.old", L"view32.stamp"}, View32Scenario},
    {&kInOwnFolder, L"previous64-custom", L"host_at_minimum.exe", {L"custom.old", L"custom.stamp"}, CustomFolderScenario},
    {&kNoLocation, L"previous64-nolocation", L"host_at_minimum.exe", {L"nolocation.old", L"nolocation.stamp"},
     NoLocationScenario},
    {&kInProgramFiles, L"previous64-planted", L"host_at_minimum.exe", {L"planted.checker"}, PlantedScenario},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // It deletes any service named Corvane and uninstalls every product of Corvane's UpgradeCode.
  const std::string refusal =
      e2e::RefusalToRun(e2e::UnderWine(), std::getenv(e2e::kChangesThisMachineVariable), "the package check");
  if (!refusal.empty()) {
    std::fputs(refusal.c_str(), stderr);
    return 2;
  }
  // A box of a caption nothing waits for is closed at once and shown in its scenario's rows, rather
  // than waited on until the installation's deadline.
  e2e::GuardAgainstUnexpectedBoxes();
  int first = 1;
  if (argc > 2 && std::wstring(argv[1]) == L"--deadline") {
    gDeadlineMs = static_cast<DWORD>(_wtoi(argv[2])) * 1000;
    first = 3;
  }
  if (argc <= first || gDeadlineMs == 0) {
    std::fputs("usage: check_package.exe [--deadline SECONDS] PACKAGE.msi [PROPERTY=VALUE ...]\n", stderr);
    return 2;
  }
  // check_package.sh has checked their form.
  Properties given;
  for (int index = first + 1; index < argc; ++index) {
    const std::wstring setting = argv[index];
    const size_t equals = setting.find(L'=');
    given[setting.substr(0, equals)] = setting.substr(equals + 1);
  }
  CreateDirectoryW(ArtifactPath(L"logs").c_str(), nullptr);
  CreateDirectoryW(ArtifactPath(L"checker").c_str(), nullptr);

  Lines plan;
  for (const Scenario& scenario : kScenarios) plan.insert(plan.end(), scenario.rows.begin(), scenario.rows.end());
  Verdicts verdicts(plan);
  Lines setterValues;
  const Package package = ReadPackage(argv[first], &setterValues);
  // The engine cannot install what is no database or names no ProductCode (Wine's crashes on the
  // latter), and the table rules say which.
  if (!package.opened || package.productCode.empty()) {
    for (const std::wstring& row : plan)
      verdicts.NotJudged(row, package.opened ? L"the package names no ProductCode (tables.product)"
                                             : L"the package is not an installer database (tables.product)");
    verdicts.Done();
    return 0;
  }
  const Checkers checkers(NamedPlaces(package, setterValues, given), given);

  for (const Scenario& scenario : kScenarios) {
    Machine machine(package, checkers);
    if (machine.InstallPrevious(*scenario.customer, scenario.previousLog) && machine.RegisterHost(scenario.host)) {
      scenario.run(Context{&machine, &checkers, &verdicts});
    } else {
      const std::wstring why = L"the check could not install the earlier Corvane (log logs/" +
                               std::wstring(scenario.previousLog) + L".log)";
      verdicts.Add(scenario.rows[0], false, why);
      for (size_t row = 1; row < scenario.rows.size(); ++row) verdicts.NotJudged(scenario.rows[row], why);
    }
    machine.Clear();
  }
  verdicts.Done();
  return 0;
}
