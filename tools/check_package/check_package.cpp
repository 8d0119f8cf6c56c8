// The package check behind `./run check-package`: an author's package read table by table, then put
// through the real major upgrade of an installed Corvane 6.9.5.0, the refusal of a 6.9.4.2 host, its
// own uninstall once the service is gone, and an upgrade of a Corvane registered in the 32-bit view.
// One verdict row per thing an upgrade package must do, with its evidence; the closing line counts
// them, and the exit code is 1 when any row failed.
//   check_package.exe PACKAGE.msi [PROPERTY=VALUE ...]
// The properties are those the author's deployment gives msiexec; they go to every installation of
// the package, and the checker's properties among them decide where the checker stand-in goes.
// Everything it needs stands beside it (the earlier Corvane, the host and checker stand-ins); the
// engine's verbose log of each installation is kept under logs\ beside it, named by scenario.
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

const wchar_t kIncompatibleText[] =
    L"Incompatible Corvane version detected (6.9.4.2).\n\n"
    L"This MongoDB upgrade requires Corvane 6.9.5 or later.\n\n"
    L"Please contact support to obtain the correct update installer for your version.";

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

bool Holds(const Lines& lines, const std::wstring& line) {
  for (const std::wstring& each : lines) {
    if (each == line) return true;
  }
  return false;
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

bool SameFolder(const std::wstring& left, const std::wstring& right) {
  return _wcsicmp(WithSeparator(left).c_str(), WithSeparator(right).c_str()) == 0;
}

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// --- the verdict rows ---

struct Row {
  std::wstring name;
  bool passed;
  std::wstring summary;
  Lines evidence;
};

class Verdicts {
 public:
  void Add(const std::wstring& name, bool passed, const std::wstring& summary, const Lines& evidence = {}) {
    rows_.push_back(Row{name, passed, summary, evidence});
    std::string text = std::string(passed ? "PASS  " : "FAIL  ") + Utf8(name) + ": " + Utf8(summary) + "\n";
    for (const std::wstring& line : evidence) text += "        " + Utf8(line) + "\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
  int Failed() const {
    int failed = 0;
    for (const Row& row : rows_) failed += row.passed ? 0 : 1;
    return failed;
  }
  size_t Count() const { return rows_.size(); }

 private:
  std::vector<Row> rows_;
};

// --- the package's tables ---

struct Tables {
  std::map<std::wstring, Lines> customActions;  // Action -> Type, Source, Target
  std::map<std::wstring, Lines> sequence;       // Action -> Condition, Sequence
  std::map<std::wstring, std::wstring> properties;
  std::vector<std::wstring> binaries;
};

bool ReadTables(const std::wstring& packagePath, Tables* tables, UINT* openResult) {
  MSIHANDLE database = 0;
  *openResult = MsiOpenDatabaseW(packagePath.c_str(), MSIDBOPEN_READONLY, &database);
  if (*openResult != ERROR_SUCCESS) return false;
  for (const Lines& row :
       e2e::QueryRows(database, L"SELECT `Action`, `Type`, `Source`, `Target` FROM `CustomAction`")) {
    tables->customActions[row[0]] = Lines(row.begin() + 1, row.end());
  }
  for (const Lines& row :
       e2e::QueryRows(database, L"SELECT `Action`, `Condition`, `Sequence` FROM `InstallExecuteSequence`")) {
    tables->sequence[row[0]] = Lines(row.begin() + 1, row.end());
  }
  for (const Lines& row : e2e::QueryRows(database, L"SELECT `Property`, `Value` FROM `Property`")) {
    tables->properties[row[0]] = row[1];
  }
  for (const Lines& row : e2e::QueryRows(database, L"SELECT `Name` FROM `Binary`")) tables->binaries.push_back(row[0]);
  MsiCloseHandle(database);
  return true;
}

int SequenceOf(const Tables& tables, const std::wstring& action) {
  const auto found = tables.sequence.find(action);
  return found == tables.sequence.end() ? -1 : _wtoi(found->second[1].c_str());
}

std::wstring ConditionOf(const Tables& tables, const std::wstring& action) {
  const auto found = tables.sequence.find(action);
  return found == tables.sequence.end() || found->second[0].empty() ? L"(none)" : found->second[0];
}

// Type 1: a DLL stored in the Binary table (source 0x02 clear, 0x01 set), run at once in the
// installation's own sequence (no 0x400), its answer checked (no 0x40), synchronous (no 0x80),
// without the NoImpersonate bit (0x800) that Microsoft documents for deferred actions alone.
// The scheduling bits 0x100 to 0x300 (run once) and 0x2000 (hide the target) are sound for an
// immediate action.
std::wstring TypeFault(UINT type) {
  if ((type & 0x3F) != 1) return L"not a DLL from the Binary table (type 1)";
  if (type & 0x400) return L"deferred (0x400): it cannot read the properties it needs";
  if (type & 0x800) return L"the NoImpersonate bit 0x800, documented for deferred actions only";
  if (type & 0x40) return L"its answer ignored (0x40): a refused upgrade would go on";
  if (type & 0x80) return L"asynchronous (0x80): the installation would not wait for its answer";
  if (type & ~0x23C1u) return L"bits that Microsoft documents for deferred or script actions only";
  return std::wstring();
}

void JudgeTypes(const Tables& tables, Verdicts* verdicts) {
  bool passed = true;
  Lines evidence;
  for (const wchar_t* action : kActions) {
    const auto found = tables.customActions.find(action);
    if (found == tables.customActions.end()) {
      passed = false;
      evidence.push_back(std::wstring(action) + L": no row in the CustomAction table");
      continue;
    }
    const UINT type = static_cast<UINT>(_wtoi(found->second[0].c_str()));
    const std::wstring& source = found->second[1];
    const std::wstring& target = found->second[2];
    std::wstring fault = TypeFault(type);
    bool inBinary = false;
    for (const std::wstring& name : tables.binaries) inBinary = inBinary || name == source;
    if (fault.empty() && !inBinary) fault = L"its Source '" + source + L"' is not in the Binary table";
    if (fault.empty() && target != action)
      fault = L"its Target '" + target + L"' is not the export " + action;
    passed = passed && fault.empty();
    evidence.push_back(std::wstring(action) + L": type " + std::to_wstring(type) + L", Binary '" + source +
                       L"', entry '" + target + L"'" + (fault.empty() ? L"" : L": " + fault));
  }
  verdicts->Add(
      L"tables.types", passed,
      passed ? L"the four actions, each type 1 (a DLL from the Binary table, immediate, answer checked)"
             : L"an action is missing or not of type 1",
      evidence);
}

void JudgeOrder(const Tables& tables, Verdicts* verdicts) {
  const int costFinalize = SequenceOf(tables, L"CostFinalize");
  const int installValidate = SequenceOf(tables, L"InstallValidate");
  const int removeExisting = SequenceOf(tables, L"RemoveExistingProducts");
  bool passed = true;
  Lines evidence{L"CostFinalize " + std::to_wstring(costFinalize) + L", InstallValidate " +
                 std::to_wstring(installValidate) + L", RemoveExistingProducts " +
                 (removeExisting < 0 ? std::wstring(L"(not sequenced)") : std::to_wstring(removeExisting))};
  for (const wchar_t* action : kActions) {
    const int sequence = SequenceOf(tables, action);
    std::wstring fault;
    if (sequence < 0) {
      fault = L": not in InstallExecuteSequence";
    } else if (sequence <= costFinalize) {
      fault = L": not after CostFinalize, so APPDIR and OLDPRODUCTS are not known yet";
    } else if (installValidate >= 0 && sequence >= installValidate) {
      fault = L": not before InstallValidate";
    }
    if (std::wstring(action) == L"PreserveHostExeConfig" && sequence >= 0 && removeExisting >= 0 &&
        sequence >= removeExisting) {
      fault += (fault.empty() ? L": " : L"; ") +
               std::wstring(L"after RemoveExistingProducts, which takes the configuration away with the "
                            L"earlier product");
    }
    passed = passed && fault.empty();
    evidence.push_back(std::wstring(action) + L" at " + (sequence < 0 ? L"-" : std::to_wstring(sequence)) +
                       L", condition " + ConditionOf(tables, action) + fault);
  }
  verdicts->Add(L"tables.order", passed,
                passed ? L"all four after CostFinalize and before InstallValidate, PreserveHostExeConfig "
                         L"before RemoveExistingProducts"
                       : L"an action stands where it cannot do its job",
                evidence);
}

// --- where the checker stand-in goes ---

struct CheckerPlace {
  std::wstring path;         // where the stand-in is put
  std::wstring commandLine;  // what every installation of the package is given
};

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

// A public property: upper-case letters, digits, '_' and '.', not starting with a digit or '.'.
bool IsPublicPropertyName(const std::wstring& name) {
  if (name.empty() || (name[0] >= L'0' && name[0] <= L'9') || name[0] == L'.') return false;
  for (wchar_t letter : name) {
    if (!((letter >= L'A' && letter <= L'Z') || (letter >= L'0' && letter <= L'9') || letter == L'_' ||
          letter == L'.')) {
      return false;
    }
  }
  return true;
}

// The check writes only into its own prefix, whose one drive is C:.
bool OnDriveC(const std::wstring& path) {
  return path.size() > 3 && (path[0] == L'C' || path[0] == L'c') && path[1] == L':' && path[2] == L'\\';
}

bool MakeFolders(const std::wstring& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
  const size_t last = folder.find_last_of(L'\\');
  return last != std::wstring::npos && last > 2 && MakeFolders(folder.substr(0, last)) &&
         CreateDirectoryW(folder.c_str(), nullptr);
}

// A type-51 action that sets AI_DBVETTER.EXE, its value as the engine would format it once the
// folders are resolved (CostFinalize); empty when the package has none.
std::wstring CheckerFromSetter(const std::wstring& packagePath, const Tables& tables, std::wstring* setter) {
  for (const auto& action : tables.customActions) {
    const UINT type = static_cast<UINT>(_wtoi(action.second[0].c_str()));
    if ((type & 0x3F) != 51 || action.second[1] != L"AI_DBVETTER.EXE") continue;
    *setter = action.first;
    e2e::EngineSession session(packagePath);
    if (session.OpenResult() != ERROR_SUCCESS) return std::wstring();
    for (const wchar_t* step : {L"CostInitialize", L"FileCost", L"CostFinalize"}) session.DoAction(step);
    MSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringW(record, 0, action.second[2].c_str());
    WCHAR value[1024] = {};
    DWORD size = 1024;
    MsiFormatRecordW(session.Handle(), record, value, &size);
    MsiCloseHandle(record);
    return value;
  }
  return std::wstring();
}

// As the engine settles it: a setter action over the command line over the Property table.
CheckerPlace PlaceChecker(const std::wstring& packagePath, const Tables& tables, const Properties& given,
                          Verdicts* verdicts) {
  const std::wstring beside = FolderOf(packagePath) + L"\\Dbvetter.exe";
  const std::wstring fallback = ArtifactPath(L"checker\\Dbvetter.exe");
  Properties withFallback = given;
  withFallback[L"AI_DBVETTER.EXE"] = fallback;
  const CheckerPlace fallbackPlace{fallback, CommandLineOf(withFallback)};
  std::wstring how;
  const auto property = [&](const wchar_t* name) {
    const auto onCommandLine = given.find(name);
    const auto inTable = tables.properties.find(name);
    how = std::wstring(name) +
          (onCommandLine != given.end() ? L" on the command line" : L" in the Property table");
    return onCommandLine != given.end()         ? onCommandLine->second
           : inTable != tables.properties.end() ? inTable->second
                                                : std::wstring();
  };
  std::wstring setter;
  std::wstring path = CheckerFromSetter(packagePath, tables, &setter);
  how = L"AI_DBVETTER.EXE set by the package's action " + setter;
  if (path.empty()) path = property(L"AI_DBVETTER.EXE");
  if (path.empty()) {
    std::wstring files = property(L"AI_PREREQFILES");
    for (size_t start = 0; start <= files.size() && path.empty();) {
      const size_t end = std::min(files.find(L'|', start), files.size());
      const std::wstring token = files.substr(start, end - start);
      if (token.find(L"Dbvetter.exe") != std::wstring::npos) path = token;
      start = end + 1;
    }
    how = L"the first entry naming Dbvetter.exe of " + how;
  }
  if (path.empty()) {
    const std::wstring folder = property(L"AI_PREREQDIRS");
    if (!folder.empty()) path = folder + L"\\Dbvetter.exe";
  }
  if (path.empty() && e2e::PathExists(beside)) {
    verdicts->Add(
        L"checker.place", true, L"beside the package (SOURCEDIR): the stand-in in its place, " + beside,
        {L"whoever can write the package's folder chooses the program that runs with the installer's rights;",
         L"a checker in an administrator-only folder named by AI_DBVETTER.EXE is the safe choice"});
    return CheckerPlace{beside, CommandLineOf(given)};
  }
  if (path.empty()) {
    verdicts->Add(
        L"checker.place", false,
        L"the package never sets AI_DBVETTER.EXE, AI_PREREQFILES or AI_PREREQDIRS, and no Dbvetter.exe is "
        L"beside it",
        {L"RunDbvetterLaunch would find no checker and the upgrade would fail with 1603",
         L"the other scenarios run with AI_DBVETTER.EXE=\"" + fallback + L"\" on the command line"});
    return fallbackPlace;
  }
  if (!OnDriveC(path) || !MakeFolders(FolderOf(path))) {
    verdicts->Add(L"checker.place", false,
                  how + L" names '" + path + L"', where the check cannot put the stand-in",
                  {L"the check writes only on drive C: of its own prefix; the other scenarios run with "
                   L"AI_DBVETTER.EXE=\"" +
                   fallback + L"\" on the command line"});
    return fallbackPlace;
  }
  verdicts->Add(L"checker.place", true, how + L": the stand-in put at " + path);
  return CheckerPlace{path, CommandLineOf(given)};
}

// --- the scenarios ---

// An installed earlier Corvane, its configuration edited as a customer would, and the Corvane
// service on a host stand-in.
class Machine {
 public:
  explicit Machine(const CheckerPlace& checker) : checker_(checker) {}

  // Removes every product of Corvane's UpgradeCode, the author's package too when its own uninstall
  // fails without the service (a gate with no condition): so with a 6.9.5.0 host registered for the
  // moment, the checker named, and any box closed.
  void Clear() {
    const Lines products = e2e::ProductsOf(kCorvaneUpgradeCode);
    if (products.empty()) return;
    const bool hadService = service_ != nullptr;
    if (!hadService) RegisterHost(L"host_6_9_5_0.exe");
    PutChecker();
    const std::wstring commandLine = L"AI_DBVETTER.EXE=\"" + checker_.path + L"\"";
    e2e::BoxWatcher boxes;
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    for (const std::wstring& product : products) {
      const e2e::ActionServerWatch server;
      MsiConfigureProductExW(product.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, commandLine.c_str());
    }
    if (!hadService) RemoveService();
  }

  bool InstallPrevious(const wchar_t* package, REGSAM view, const wchar_t* logName) {
    Clear();
    InstallOutcome install = e2e::InstallPackage(ArtifactPath(package), L"");
    KeepLog(install, logName);
    const Lines products = e2e::ProductsOf(kCorvaneUpgradeCode);
    if (install.answer != ERROR_SUCCESS || products.size() != 1) return false;
    previous_ = products[0];
    location_ = e2e::UninstallValue(previous_, view, L"InstallLocation");
    DeleteFileW(OldPath().c_str());  // no package owns it: an earlier scenario's stays
    std::string config = e2e::ReadFileBytes(ConfigPath());
    const std::string::size_type end = config.rfind("</configuration>");
    if (location_.empty() || end == std::string::npos) return false;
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

  InstallOutcome Run(const std::wstring& packagePath, const std::wstring& properties,
                     const wchar_t* logName) {
    PutChecker();
    std::wstring commandLine = checker_.commandLine;
    if (!properties.empty()) commandLine += (commandLine.empty() ? L"" : L" ") + properties;
    InstallOutcome outcome = e2e::InstallPackage(packagePath, commandLine);
    KeepLog(outcome, logName);
    return outcome;
  }

  std::wstring CheckerCommandLine() const {
    const std::string bytes = e2e::ReadFileBytes(checker_.path + L".cmdline");
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  }

  const std::wstring& Previous() const { return previous_; }
  const std::wstring& Location() const { return location_; }
  const std::string& EditedConfig() const { return editedConfig_; }
  const std::wstring& CheckerPath() const { return checker_.path; }
  std::wstring ConfigPath() const { return WithSeparator(location_) + L"Corvane.Host.exe.config"; }
  std::wstring OldPath() const { return ConfigPath() + L".old"; }

 private:
  // A fresh stand-in, with no command line recorded yet.
  void PutChecker() const {
    CopyFileW(ArtifactPath(L"dbvetter_standin.exe").c_str(), checker_.path.c_str(), FALSE);
    DeleteFileW((checker_.path + L".cmdline").c_str());
  }

  // The engine's log under the scenario's name, so an author finds it.
  static void KeepLog(InstallOutcome& outcome, const wchar_t* logName) {
    const std::wstring kept = ArtifactPath(std::wstring(L"logs\\") + logName + L".log");
    if (MoveFileExW(outcome.logPath.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING)) outcome.logPath = kept;
  }

  CheckerPlace checker_;
  e2e::ScopedFolder hostFolder_{L"Corvane Host"};
  std::unique_ptr<e2e::ScopedService> service_;
  std::wstring previous_;
  std::wstring location_;
  std::string editedConfig_;
};

std::wstring Answer(const InstallOutcome& outcome) {
  return L"msiexec answered " + std::to_wstring(outcome.answer) + L" (log " + outcome.logPath + L")";
}

// What each action did, as the log shows it: its last line, or that it did not run.
Lines ActionEvidence(const InstallOutcome& outcome, const Tables& tables, bool* allDone) {
  Lines evidence;
  *allDone = true;
  for (const wchar_t* action : kActions) {
    if (!e2e::ActionStarted(outcome, action)) {
      *allDone = false;
      evidence.push_back(std::wstring(action) + L": not run (its condition: " + ConditionOf(tables, action) +
                         L")");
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

// What an upgrade's SetStampUpgradeData published, against what the earlier product registered. The
// folder is APPDIR when the package resolves one, so it is the earlier folder only when the package
// installs where the earlier product is (its 64-bit Program Files); an empty `folder` takes any.
void JudgeStamp(const wchar_t* row, const InstallOutcome& outcome, const Machine& machine,
                const wchar_t* view, const std::wstring& folder, Verdicts* verdicts) {
  const Lines stamp = e2e::ActionLines(outcome, L"SetStampUpgradeData");
  const std::wstring found = L"Found in " + std::wstring(view) +
                             L" registry - version: '6.9.5.0', location: '" + machine.Location() + L"'";
  const std::wstring set = LineStarting(stamp, L"Set STAMPUPGRADE_DATA: ");
  const std::wstring value = set.empty() ? std::wstring() : set.substr(23);
  const std::wstring prefix = L"corvdirectory=";
  const std::wstring suffix = L";oldversion=6.9.5.0";
  const bool shaped = value.rfind(prefix, 0) == 0 && value.size() > prefix.size() + suffix.size() &&
                      value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0;
  const bool passed =
      Holds(stamp, found) && shaped &&
      (folder.empty() ||
       SameFolder(value.substr(prefix.size(), value.size() - prefix.size() - suffix.size()), folder));
  Lines evidence = stamp.empty() ? Lines{L"SetStampUpgradeData did not run"} : stamp;
  evidence.push_back(L"expected: " + found + L", then corvdirectory=" +
                     (folder.empty() ? std::wstring(L"<APPDIR>") : WithSeparator(folder)) + suffix);
  verdicts->Add(row, passed,
                passed ? L"STAMPUPGRADE_DATA = " + value
                       : L"STAMPUPGRADE_DATA " + (value.empty() ? L"not set" : L"= " + value),
                evidence);
}

void UpgradeScenario(const std::wstring& packagePath, const Tables& tables, Machine* machine,
                     Verdicts* verdicts) {
  const InstallOutcome upgrade = machine->Run(packagePath, L"", L"upgrade");
  verdicts->Add(L"upgrade.answer", upgrade.answer == ERROR_SUCCESS, Answer(upgrade));

  bool allDone = false;
  const Lines actions = ActionEvidence(upgrade, tables, &allDone);
  verdicts->Add(
      L"upgrade.actions", allDone,
      allDone ? L"each action ran and did its whole job" : L"an action did not run or stopped short",
      actions);

  bool oldFound = false;
  const std::string old = e2e::ReadFileBytes(machine->OldPath(), &oldFound);
  const bool oldKept = oldFound && old == machine->EditedConfig();
  Lines preserve = e2e::ActionLines(upgrade, L"PreserveHostExeConfig");
  preserve.push_back(std::wstring(L"the new ") +
                     (e2e::PathExists(machine->ConfigPath()) ? L"" : L"(missing) ") + machine->ConfigPath());
  verdicts->Add(L"upgrade.old", oldKept,
                oldKept ? L"the customer's configuration byte for byte in " + machine->OldPath()
                : !oldFound
                    ? L"no " + machine->OldPath() + L": the customer's configuration is lost"
                    : L"the .old is not the customer's configuration (" + std::to_wstring(old.size()) +
                          L" bytes, expected " + std::to_wstring(machine->EditedConfig().size()) + L")",
                preserve);

  JudgeStamp(L"upgrade.stamp", upgrade, *machine, L"64-bit", machine->Location(), verdicts);

  const Lines installed = e2e::ProductsOf(kCorvaneUpgradeCode);
  bool previousGone = true;
  for (const std::wstring& product : installed) previousGone = previousGone && product != machine->Previous();
  std::wstring products;
  for (const std::wstring& product : installed) products += L" " + product;
  verdicts->Add(L"upgrade.earlier", previousGone && installed.size() == 1,
                !previousGone       ? L"the earlier product " + machine->Previous() + L" is still installed"
                : installed.empty() ? L"the earlier product is gone, and so is the package"
                                    : L"the earlier product " + machine->Previous() + L" is gone",
                {L"installed with Corvane's UpgradeCode:" + (products.empty() ? L" none" : products)});

  const std::wstring expected = L"\"" + machine->CheckerPath() + L"\" -silent -CAcertificate_has_client_auth";
  const std::wstring seen = machine->CheckerCommandLine();
  verdicts->Add(L"upgrade.checker", seen == expected,
                seen.empty() ? L"the checker was not started" : L"the checker was started as " + seen,
                {L"expected: " + expected, LineStarting(e2e::ActionLines(upgrade, L"RunDbvetterLaunch"),
                                                        L"RunDbvetterLaunch: checker exit=")});
}

// An uninstall takes seconds; one that takes this long waited for something (the check closes any
// box at once, so this is what no box can explain).
const ULONGLONG kUninstallDeadlineSeconds = 120;

// The package's own uninstall once the Corvane service is gone, as when Corvane was removed first.
void UninstallScenario(const std::wstring& packagePath, Machine* machine, Verdicts* verdicts) {
  machine->RemoveService();
  const Lines before = e2e::ProductsOf(kCorvaneUpgradeCode);
  e2e::BoxWatcher boxes;
  const ULONGLONG started = GetTickCount64();
  const InstallOutcome uninstall = machine->Run(packagePath, L"REMOVE=ALL", L"uninstall");
  const ULONGLONG seconds = (GetTickCount64() - started) / 1000;
  const std::vector<e2e::SeenBox> seen = boxes.Seen();
  Lines evidence;
  for (const e2e::SeenBox& box : seen) evidence.push_back(L"box: " + Visible(box.text));
  for (const std::wstring& line : e2e::ActionLines(uninstall, L"VerifyCorvaneMinVersion"))
    evidence.push_back(line);
  verdicts->Add(L"uninstall.box", seen.empty(),
                seen.empty()
                    ? L"no box: nothing waits for a click"
                    : L"a box that waits for a click, under /qn and as SYSTEM too (closed by the check)",
                evidence);
  const bool removed = e2e::ProductsOf(kCorvaneUpgradeCode).size() + 1 == before.size();
  const bool inTime = seconds <= kUninstallDeadlineSeconds;
  verdicts->Add(
      L"uninstall.answer", uninstall.answer == ERROR_SUCCESS && removed && inTime && !before.empty(),
      before.empty()
          ? L"not run: the upgrade did not leave the package installed"
          : Answer(uninstall) + L" in " + std::to_wstring(seconds) + L" s" +
                (inTime ? L""
                        : L", past the deadline of " + std::to_wstring(kUninstallDeadlineSeconds) + L" s") +
                (removed ? L", the package removed" : L", the package still installed"));
}

void RefusalScenario(const std::wstring& packagePath, const Tables&, Machine* machine, Verdicts* verdicts) {
  e2e::BoxWatcher boxes;
  const InstallOutcome refused = machine->Run(packagePath, L"", L"refusal");
  verdicts->Add(L"refusal.answer", refused.answer == ERROR_INSTALL_FAILURE, Answer(refused),
                {LineStarting(e2e::ActionLines(refused, L"VerifyCorvaneMinVersion"),
                              L"VerifyCorvaneMinVersion: version")});
  const std::vector<e2e::SeenBox> seen = boxes.Seen();
  const bool boxRight = seen.size() == 1 && seen[0].text == kIncompatibleText;
  Lines texts;
  for (const e2e::SeenBox& box : seen) texts.push_back(L"box: " + Visible(box.text));
  verdicts->Add(L"refusal.box", boxRight,
                seen.empty() ? L"no box"
                : boxRight   ? L"the incompatible-version box"
                             : L"not the one expected box",
                texts);
  const Lines installed = e2e::ProductsOf(kCorvaneUpgradeCode);
  const bool configSame = e2e::ReadFileBytes(machine->ConfigPath()) == machine->EditedConfig();
  const bool noOld = !e2e::PathExists(machine->OldPath());
  const bool previousOnly = installed.size() == 1 && installed[0] == machine->Previous();
  verdicts->Add(
      L"refusal.unchanged", configSame && noOld && previousOnly,
      configSame && noOld && previousOnly
          ? L"nothing changed: the earlier product installed, its configuration as the customer left it"
          : L"the refusal changed the machine",
      {std::wstring(L"configuration ") + (configSame ? L"unchanged" : L"changed") + L", " +
       (noOld ? L"no .old" : L"a .old made") + L", " +
       (previousOnly ? L"only the earlier product installed" : L"the installed products changed")});
}

void UpgradeThenUninstall(const std::wstring& packagePath, const Tables& tables, Machine* machine,
                          Verdicts* verdicts) {
  UpgradeScenario(packagePath, tables, machine, verdicts);
  UninstallScenario(packagePath, machine, verdicts);
}

void View32Scenario(const std::wstring& packagePath, const Tables&, Machine* machine, Verdicts* verdicts) {
  const InstallOutcome upgrade = machine->Run(packagePath, L"", L"view32");
  JudgeStamp(L"view32.stamp", upgrade, *machine, L"32-bit", std::wstring(), verdicts);
}

// Each on an earlier Corvane of its own, in this order.
struct Scenario {
  const wchar_t* previousPackage;
  REGSAM view;
  const wchar_t* previousLog;
  const wchar_t* host;
  const wchar_t* firstRow;  // failed when the earlier Corvane cannot be made
  void (*run)(const std::wstring& packagePath, const Tables& tables, Machine* machine, Verdicts* verdicts);
};

const Scenario kScenarios[] = {
    {L"CorvanePrevious64.msi", KEY_WOW64_64KEY, L"previous64", L"host_6_9_5_0.exe", L"upgrade.answer",
     UpgradeThenUninstall},
    {L"CorvanePrevious64.msi", KEY_WOW64_64KEY, L"previous64-refusal", L"host_6_9_4_2.exe", L"refusal.answer",
     RefusalScenario},
    {L"CorvanePrevious32.msi", KEY_WOW64_32KEY, L"previous32", L"host_6_9_5_0.exe", L"view32.stamp",
     View32Scenario},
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
  Properties given;
  for (int index = 2; index < argc; ++index) {
    const std::wstring setting = argv[index];
    const size_t equals = setting.find(L'=');
    if (equals == std::wstring::npos || !IsPublicPropertyName(setting.substr(0, equals))) {
      std::fputs(("check-package: '" + Utf8(setting) +
                  "' is not PROPERTY=VALUE with a public (upper-case) property\n")
                     .c_str(),
                 stderr);
      return 2;
    }
    given[setting.substr(0, equals)] = setting.substr(equals + 1);
  }
  if (argc < 2) {
    std::fputs("usage: check_package.exe PACKAGE.msi [PROPERTY=VALUE ...]\n", stderr);
    return 2;
  }
  const std::wstring packagePath = argv[1];
  CreateDirectoryW(ArtifactPath(L"logs").c_str(), nullptr);
  CreateDirectoryW(ArtifactPath(L"checker").c_str(), nullptr);
  Verdicts verdicts;

  Tables tables;
  UINT openResult = 0;
  if (!ReadTables(packagePath, &tables, &openResult)) {
    verdicts.Add(
        L"tables.types", false,
        L"not an installer database (MsiOpenDatabaseW answered " + std::to_wstring(openResult) + L")");
  } else {
    JudgeTypes(tables, &verdicts);
    JudgeOrder(tables, &verdicts);
    const CheckerPlace checker = PlaceChecker(packagePath, tables, given, &verdicts);

    for (const Scenario& scenario : kScenarios) {
      Machine machine(checker);
      if (machine.InstallPrevious(scenario.previousPackage, scenario.view, scenario.previousLog) &&
          machine.RegisterHost(scenario.host)) {
        scenario.run(packagePath, tables, &machine, &verdicts);
      } else {
        verdicts.Add(scenario.firstRow, false,
                     L"the check could not install the earlier Corvane (log " +
                         ArtifactPath(std::wstring(L"logs\\") + scenario.previousLog) + L".log)");
      }
      machine.Clear();
    }
  }
  const int failed = verdicts.Failed();
  std::printf("check-package: %u rows, %u passed, %d failed\n", static_cast<unsigned>(verdicts.Count()),
              static_cast<unsigned>(verdicts.Count() - static_cast<size_t>(failed)), failed);
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}
