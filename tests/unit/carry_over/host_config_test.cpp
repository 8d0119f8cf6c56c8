#include "carry_over/host_config.h"

#include <algorithm>
#include <optional>

#include "carry_over_world.h"
#include "fake_windows/fake_windows_test.h"

namespace {

using carry_over_test::Found;
using carry_over_test::kProduct;
using carry_over_test::Register;
using Lines = std::vector<std::wstring>;
// Path -> content; a folder shows as "<folder>".
using Files = std::map<std::wstring, std::string>;

const std::wstring kBegin = L"Begin PreserveHostExeConfig";
const std::wstring kEnd = L"End PreserveHostExeConfig";
const std::wstring kNoDirectory =
    L"Could not determine install directory - skipping config preservation";
const std::wstring kTooLong = L"Config path too long - skipping config preservation";
const std::string kFolder = "<folder>";

std::wstring Directory(const std::wstring& directory) { return L"Install directory: " + directory; }
std::wstring FoundFile(const std::wstring& path) { return L"Found config file: " + path; }
std::wstring NotFound(const std::wstring& path) {
  return L"Config file not found: " + path + L" - nothing to preserve";
}
std::wstring Renamed(const std::wstring& path) { return L"Renamed config to: " + path; }
std::wstring Refused(int code) {
  return L"Failed to rename config file (error " + std::to_wstring(code) + L")";
}
std::wstring NotKept(const std::wstring& path) {
  return L"Could not keep the configuration " + path +
         L" - stopping the upgrade so that it is not lost. Run the installation elevated and close "
         L"any program that holds the file, then try again.";
}
std::wstring MovedAside(const std::wstring& from, const std::wstring& to) {
  return L"Moved earlier copy aside: " + from + L" -> " + to;
}
std::wstring AsideRefused(const std::wstring& path, int code) {
  return L"Failed to move earlier copy aside: " + path + L" (error " + std::to_wstring(code) + L")";
}
std::wstring NoFreeName(const std::wstring& path) {
  return L"No free name to move earlier copy aside: " + path + L".1 to .999 taken";
}
std::wstring UsingRegistered(const std::wstring& folder) {
  return L"Config file not found in APPDIR; using the earlier product's registered folder: " + folder;
}
std::wstring NotInRegistered(const std::wstring& path) {
  return L"Config file not found in the earlier product's registered folder either: " + path;
}
std::wstring RegisteredTooLong(const std::wstring& folder) {
  return L"Config path too long in the earlier product's registered folder: " + folder;
}
// A rename as the fake journals it; every rename of the action is one that cannot replace.
std::wstring Move(const std::wstring& from, const std::wstring& to) {
  return L"MoveFileExW " + from + L" -> " + to + L" flags=0";
}
Lines RenameOf(const std::wstring& config) { return {Move(config, config + L".old")}; }

struct Entry {
  std::optional<std::wstring> version;  // none: not registered in this view
  std::optional<std::wstring> location;
};
const Entry kAbsent = {std::nullopt, std::nullopt};

struct PreserveCase {
  std::string name;
  std::optional<std::wstring> appDir;
  std::optional<std::wstring> oldProducts;
  Entry entry64;
  Entry entry32;
  Files before;
  DWORD moveFailure;  // 0: no rename is scripted to fail
  Lines lines;
  Files after;
  Lines propertyReads;
  size_t probes;
  Lines moves;
  UINT answer = ERROR_SUCCESS;
  int movesBeforeFailure = 0;  // renames that succeed before the scripted failure
};

std::vector<PreserveCase> Cases() {
  const std::wstring dir = L"C:\\Program Files\\Corvane";
  const std::wstring config = dir + L"\\Corvane.Host.exe.config";
  const std::wstring old = config + L".old";
  // The earlier Corvane in a folder of the customer's own, registered in the 64-bit view, and in
  // the 32-bit Program Files.
  const std::wstring custom = L"D:\\Corvane\\";
  const std::wstring customConfig = custom + L"Corvane.Host.exe.config";
  const std::wstring customOld = customConfig + L".old";
  const std::wstring x86 = L"C:\\Program Files (x86)\\Corvane\\";
  const std::wstring x86Config = x86 + L"Corvane.Host.exe.config";
  const Lines appDirOnly = {L"APPDIR"};
  const Lines bothReads = {L"APPDIR", L"OLDPRODUCTS"};
  const UINT stop = ERROR_INSTALL_FAILURE;
  // A directory of n characters ending in a letter.
  auto longDir = [](size_t length) { return L"C:\\" + std::wstring(length - 3, L'd'); };

  std::vector<PreserveCase> cases = {
      {"Renamed", dir, kProduct, {L"6.9.5.0", custom}, kAbsent, {{config, "settings"}}, 0,
       {kBegin, Directory(dir), FoundFile(config), Renamed(old), kEnd}, {{old, "settings"}},
       appDirOnly, 0, RenameOf(config)},
      // A configuration that stays where it is would go with the earlier product: the upgrade stops.
      {"RenameRefusedInUse", dir, std::nullopt, kAbsent, kAbsent, {{config, "settings"}},
       ERROR_SHARING_VIOLATION,
       {kBegin, Directory(dir), FoundFile(config), Refused(32), NotKept(config), kEnd},
       {{config, "settings"}}, appDirOnly, 0, RenameOf(config), stop},
      {"RenameRefusedAccess", dir, std::nullopt, kAbsent, kAbsent, {{config, "settings"}},
       ERROR_ACCESS_DENIED,
       {kBegin, Directory(dir), FoundFile(config), Refused(5), NotKept(config), kEnd},
       {{config, "settings"}}, appDirOnly, 0, RenameOf(config), stop},
      // APPDIR without a configuration and no earlier product named: nothing else is looked at.
      {"NoConfigFile", dir, std::nullopt, {L"6.9.5.0", custom}, kAbsent,
       {{customConfig, "elsewhere"}}, 0, {kBegin, Directory(dir), NotFound(config), kEnd},
       {{customConfig, "elsewhere"}}, bothReads, 0, {}},
      {"NoDirectoryAtAll", std::nullopt, std::nullopt, kAbsent, kAbsent, {}, 0,
       {kBegin, kNoDirectory, kEnd}, {}, bothReads, 0, {}},
      {"EmptyAppDirNoOldProducts", L"", L"", kAbsent, kAbsent, {}, 0,
       {kBegin, kNoDirectory, kEnd}, {}, bothReads, 0, {}},
      // One character more than a product code: the 39-unit buffer cannot hold it.
      {"OldProductsOf39Characters", std::nullopt, std::wstring(kProduct) + L"X",
       {L"6.9.5.0", dir}, kAbsent, {{config, "settings"}}, 0, {kBegin, kNoDirectory, kEnd},
       {{config, "settings"}}, bothReads, 0, {}},
      {"TwoProductCodes", std::nullopt, std::wstring(kProduct) + L";" + kProduct,
       {L"6.9.5.0", dir}, kAbsent, {{config, "settings"}}, 0, {kBegin, kNoDirectory, kEnd},
       {{config, "settings"}}, bothReads, 0, {}},
      {"NoLocationInEitherView", std::nullopt, kProduct, {L"6.9.5.0", std::nullopt},
       {L"6.9.4.0", L""}, {}, 0,
       {kBegin, Found(L"64-bit", L"6.9.5.0", L"(none)"), Found(L"32-bit", L"6.9.4.0", L"(none)"),
        kNoDirectory, kEnd},
       {}, bothReads, 2, {}},
      {"NotRegistered", std::nullopt, kProduct, kAbsent, kAbsent, {}, 0,
       {kBegin, kNoDirectory, kEnd}, {}, bothReads, 2, {}},
      // The 64-bit location wins without the 32-bit view being probed.
      {"LocationFrom64", L"", kProduct, {L"6.9.5.0", dir + L"\\"}, {L"7.0", L"D:\\Newer"},
       {{config, "settings"}}, 0,
       {kBegin, Found(L"64-bit", L"6.9.5.0", dir + L"\\"), Directory(dir + L"\\"),
        FoundFile(config), Renamed(old), kEnd},
       {{old, "settings"}}, bothReads, 1, RenameOf(config)},
      {"LocationFrom32When64HasNone", std::nullopt, kProduct, {L"7.0.0.0", std::nullopt},
       {L"6.9.5.0", dir}, {{config, "settings"}}, 0,
       {kBegin, Found(L"64-bit", L"7.0.0.0", L"(none)"), Found(L"32-bit", L"6.9.5.0", dir),
        Directory(dir), FoundFile(config), Renamed(old), kEnd},
       {{old, "settings"}}, bothReads, 2, RenameOf(config)},
      {"LocationFrom32Only", std::nullopt, kProduct, kAbsent, {L"6.9.5.0", dir}, {}, 0,
       {kBegin, Found(L"32-bit", L"6.9.5.0", dir), Directory(dir), NotFound(config), kEnd}, {},
       bothReads, 2, {}},
      // A location without a version is not an entry.
      {"LocationWithoutVersion", std::nullopt, kProduct, {L"", dir}, kAbsent,
       {{config, "settings"}}, 0, {kBegin, kNoDirectory, kEnd}, {{config, "settings"}},
       bothReads, 2, {}},
      // An APPDIR too long to read counts as absent, and nothing of it is used.
      {"AppDirUnreadable", std::wstring(L"C:\\") + std::wstring(300, L'a'), kProduct,
       {L"6.9.5.0", dir}, kAbsent, {{config, "settings"}}, 0,
       {kBegin, Found(L"64-bit", L"6.9.5.0", dir), Directory(dir), FoundFile(config),
        Renamed(old), kEnd},
       {{old, "settings"}}, bothReads, 1, RenameOf(config)},
      {"AppDirUnreadableNoRegistry", std::wstring(L"C:\\") + std::wstring(300, L'a'),
       std::nullopt, kAbsent, kAbsent, {}, 0, {kBegin, kNoDirectory, kEnd}, {}, bothReads, 0, {}},
      {"TrailingBackslashNotDoubled", dir + L"\\", std::nullopt, kAbsent, kAbsent,
       {{config, "settings"}}, 0,
       {kBegin, Directory(dir + L"\\"), FoundFile(config), Renamed(old), kEnd},
       {{old, "settings"}}, appDirOnly, 0, RenameOf(config)},
      {"ForwardSlashGetsABackslash", L"C:/Corvane/", std::nullopt, kAbsent, kAbsent,
       {{L"C:/Corvane/\\Corvane.Host.exe.config", "settings"}}, 0,
       {kBegin, Directory(L"C:/Corvane/"), FoundFile(L"C:/Corvane/\\Corvane.Host.exe.config"),
        Renamed(L"C:/Corvane/\\Corvane.Host.exe.config.old"), kEnd},
       // The file system keeps the renamed file under the name it reads the path as.
       {{L"C:\\Corvane\\Corvane.Host.exe.config.old", "settings"}}, appDirOnly, 0,
       RenameOf(L"C:/Corvane/\\Corvane.Host.exe.config")},
      // A folder of that name counts as found; the rename is attempted on it.
      {"FolderNamedLikeTheConfig", dir, std::nullopt, kAbsent, kAbsent, {{config, kFolder}}, 0,
       {kBegin, Directory(dir), FoundFile(config), Renamed(old), kEnd}, {{old, kFolder}},
       appDirOnly, 0, RenameOf(config)},

      // An earlier ".old" is kept under the first free number, the new ".old" is the file just
      // renamed, and nothing is replaced.
      {"ExistingOldMovedAside", dir, std::nullopt, kAbsent, kAbsent,
       {{config, "current"}, {old, "first upgrade"}}, 0,
       {kBegin, Directory(dir), FoundFile(config), MovedAside(old, old + L".1"), Renamed(old), kEnd},
       {{old, "current"}, {old + L".1", "first upgrade"}}, appDirOnly, 0,
       {Move(old, old + L".1"), Move(config, old)}},
      {"OldAndOld1KeptUnderTheNextNumber", dir, std::nullopt, kAbsent, kAbsent,
       {{config, "current"}, {old, "second upgrade"}, {old + L".1", "first upgrade"}}, 0,
       {kBegin, Directory(dir), FoundFile(config), MovedAside(old, old + L".2"), Renamed(old), kEnd},
       {{old, "current"}, {old + L".1", "first upgrade"}, {old + L".2", "second upgrade"}},
       appDirOnly, 0, {Move(old, old + L".1"), Move(old, old + L".2"), Move(config, old)}},
      {"FirstFreeNumberFillsAGap", dir, std::nullopt, kAbsent, kAbsent,
       {{config, "current"}, {old, "third"}, {old + L".2", "second"}}, 0,
       {kBegin, Directory(dir), FoundFile(config), MovedAside(old, old + L".1"), Renamed(old), kEnd},
       {{old, "current"}, {old + L".1", "third"}, {old + L".2", "second"}}, appDirOnly, 0,
       {Move(old, old + L".1"), Move(config, old)}},
      {"NumberTakenByAFolder", dir, std::nullopt, kAbsent, kAbsent,
       {{config, "current"}, {old, "earlier"}, {old + L".1", kFolder}}, 0,
       {kBegin, Directory(dir), FoundFile(config), MovedAside(old, old + L".2"), Renamed(old), kEnd},
       {{old, "current"}, {old + L".1", kFolder}, {old + L".2", "earlier"}}, appDirOnly, 0,
       {Move(old, old + L".1"), Move(old, old + L".2"), Move(config, old)}},
      {"FolderConfigBesideAnOld", dir, std::nullopt, kAbsent, kAbsent,
       {{config, kFolder}, {old, "earlier"}}, 0,
       {kBegin, Directory(dir), FoundFile(config), MovedAside(old, old + L".1"), Renamed(old), kEnd},
       {{old, kFolder}, {old + L".1", "earlier"}}, appDirOnly, 0,
       {Move(old, old + L".1"), Move(config, old)}},
      {"MovingAsideRefused", dir, std::nullopt, kAbsent, kAbsent,
       {{config, "current"}, {old, "earlier"}}, ERROR_ACCESS_DENIED,
       {kBegin, Directory(dir), FoundFile(config), AsideRefused(old, 5), NotKept(config), kEnd},
       {{config, "current"}, {old, "earlier"}}, appDirOnly, 0, {Move(old, old + L".1")}, stop},
      // The earlier copy already moved aside stays there; the configuration stays in place.
      {"RenameRefusedAfterMovingAside", dir, std::nullopt, kAbsent, kAbsent,
       {{config, "current"}, {old, "earlier"}}, ERROR_SHARING_VIOLATION,
       {kBegin, Directory(dir), FoundFile(config), MovedAside(old, old + L".1"), Refused(32),
        NotKept(config), kEnd},
       {{config, "current"}, {old + L".1", "earlier"}}, appDirOnly, 0,
       {Move(old, old + L".1"), Move(config, old)}, stop, 1},

      // APPDIR without a configuration: the folder the earlier product registered.
      {"ConfigInTheCustomFolderRegisteredIn64", dir, kProduct, {L"6.9.5.0", custom},
       {L"6.9.4.0", x86}, {{customConfig, "settings"}, {x86Config, "other"}}, 0,
       {kBegin, Directory(dir), Found(L"64-bit", L"6.9.5.0", custom), UsingRegistered(custom),
        FoundFile(customConfig), Renamed(customOld), kEnd},
       {{customOld, "settings"}, {x86Config, "other"}}, bothReads, 1, RenameOf(customConfig)},
      {"ConfigInThe32BitFolder", dir, kProduct, kAbsent, {L"6.9.5.0", x86},
       {{x86Config, "settings"}}, 0,
       {kBegin, Directory(dir), Found(L"32-bit", L"6.9.5.0", x86), UsingRegistered(x86),
        FoundFile(x86Config), Renamed(x86Config + L".old"), kEnd},
       {{x86Config + L".old", "settings"}}, bothReads, 2, RenameOf(x86Config)},
      {"AppDirWinsWhenBothHoldOne", dir, kProduct, {L"6.9.5.0", custom}, kAbsent,
       {{config, "settings"}, {customConfig, "elsewhere"}}, 0,
       {kBegin, Directory(dir), FoundFile(config), Renamed(old), kEnd},
       {{old, "settings"}, {customConfig, "elsewhere"}}, appDirOnly, 0, RenameOf(config)},
      // The registered location is APPDIR itself, written otherwise: the 32-bit view is next.
      {"RegisteredLocationIsAppDir", dir, kProduct, {L"6.9.5.0", L"c:\\PROGRAM FILES\\corvane\\\\"},
       {L"6.9.4.0", x86}, {{x86Config, "settings"}}, 0,
       {kBegin, Directory(dir), Found(L"64-bit", L"6.9.5.0", L"c:\\PROGRAM FILES\\corvane\\\\"),
        Found(L"32-bit", L"6.9.4.0", x86), UsingRegistered(x86), FoundFile(x86Config),
        Renamed(x86Config + L".old"), kEnd},
       {{x86Config + L".old", "settings"}}, bothReads, 2, RenameOf(x86Config)},
      {"OnlyLocationIsAppDir", dir + L"\\", kProduct, {L"6.9.5.0", dir}, kAbsent, {}, 0,
       {kBegin, Directory(dir + L"\\"), Found(L"64-bit", L"6.9.5.0", dir), NotFound(config), kEnd},
       {}, bothReads, 2, {}},
      // The first view with a location decides, as without APPDIR.
      {"NoConfigInTheRegisteredFolderEither", dir, kProduct, {L"6.9.5.0", custom},
       {L"6.9.4.0", x86}, {{x86Config, "other"}}, 0,
       {kBegin, Directory(dir), Found(L"64-bit", L"6.9.5.0", custom), NotInRegistered(customConfig),
        NotFound(config), kEnd},
       {{x86Config, "other"}}, bothReads, 1, {}},
      {"RegisteredFolderNotRegistered", dir, kProduct, kAbsent, kAbsent, {{customConfig, "other"}}, 0,
       {kBegin, Directory(dir), NotFound(config), kEnd}, {{customConfig, "other"}}, bothReads, 2, {}},
      {"RegisteredConfigRefused", dir, kProduct, {L"6.9.5.0", custom}, kAbsent,
       {{customConfig, "settings"}}, ERROR_ACCESS_DENIED,
       {kBegin, Directory(dir), Found(L"64-bit", L"6.9.5.0", custom), UsingRegistered(custom),
        FoundFile(customConfig), Refused(5), NotKept(customConfig), kEnd},
       {{customConfig, "settings"}}, bothReads, 1, RenameOf(customConfig), stop},
      {"RegisteredFolderKeepsItsEarlierCopy", dir, kProduct, {L"6.9.5.0", custom}, kAbsent,
       {{customConfig, "current"}, {customOld, "earlier"}}, 0,
       {kBegin, Directory(dir), Found(L"64-bit", L"6.9.5.0", custom), UsingRegistered(custom),
        FoundFile(customConfig), MovedAside(customOld, customOld + L".1"), Renamed(customOld), kEnd},
       {{customOld, "current"}, {customOld + L".1", "earlier"}}, bothReads, 1,
       {Move(customOld, customOld + L".1"), Move(customConfig, customOld)}},
  };

  // Path lengths: the configuration path is the directory + 24 characters, the new path + 28,
  // an earlier copy's + 30 and more; each must hold at most 259.
  const std::wstring fits = longDir(231);  // new path of exactly 259
  cases.push_back({"LongestNewPath", fits, std::nullopt, kAbsent, kAbsent,
                   {{fits + L"\\Corvane.Host.exe.config", "settings"}}, 0,
                   {kBegin, Directory(fits), FoundFile(fits + L"\\Corvane.Host.exe.config"),
                    Renamed(fits + L"\\Corvane.Host.exe.config.old"), kEnd},
                   {{fits + L"\\Corvane.Host.exe.config.old", "settings"}}, appDirOnly, 0,
                   RenameOf(fits + L"\\Corvane.Host.exe.config")});
  const std::wstring longest = longDir(235);  // configuration path of exactly 259
  cases.push_back({"LongestConfigPathNotFound", longest, std::nullopt, kAbsent, kAbsent, {}, 0,
                   {kBegin, Directory(longest), NotFound(longest + L"\\Corvane.Host.exe.config"),
                    kEnd},
                   {}, bothReads, 0, {}});
  // The cut new path names an unrelated file, which must stay as it is, and so must the config;
  // the configuration cannot be kept, so the upgrade stops.
  const std::wstring cutOld = longDir(234);
  const std::wstring cutConfig = cutOld + L"\\Corvane.Host.exe.config";
  cases.push_back({"NewPathTooLong", cutOld, std::nullopt, kAbsent, kAbsent,
                   {{cutConfig, "settings"}, {cutConfig + L".o", "unrelated"}}, 0,
                   {kBegin, Directory(cutOld), FoundFile(cutConfig), kTooLong, NotKept(cutConfig), kEnd},
                   {{cutConfig, "settings"}, {cutConfig + L".o", "unrelated"}}, appDirOnly, 0, {},
                   stop});
  // The earlier copy's ".old.1" would be 260 characters; one shorter, it fits.
  const std::wstring asideTooLong = longDir(230);
  const std::wstring asideConfig = asideTooLong + L"\\Corvane.Host.exe.config";
  cases.push_back({"EarlierCopyNameTooLong", asideTooLong, std::nullopt, kAbsent, kAbsent,
                   {{asideConfig, "current"}, {asideConfig + L".old", "earlier"}}, 0,
                   {kBegin, Directory(asideTooLong), FoundFile(asideConfig), kTooLong,
                    NotKept(asideConfig), kEnd},
                   {{asideConfig, "current"}, {asideConfig + L".old", "earlier"}}, appDirOnly, 0, {},
                   stop});
  const std::wstring asideFits = longDir(229);
  const std::wstring asideFitsConfig = asideFits + L"\\Corvane.Host.exe.config";
  const std::wstring asideFitsOld = asideFitsConfig + L".old";
  cases.push_back({"LongestEarlierCopyName", asideFits, std::nullopt, kAbsent, kAbsent,
                   {{asideFitsConfig, "current"}, {asideFitsOld, "earlier"}}, 0,
                   {kBegin, Directory(asideFits), FoundFile(asideFitsConfig),
                    MovedAside(asideFitsOld, asideFitsOld + L".1"), Renamed(asideFitsOld), kEnd},
                   {{asideFitsOld, "current"}, {asideFitsOld + L".1", "earlier"}}, appDirOnly, 0,
                   {Move(asideFitsOld, asideFitsOld + L".1"), Move(asideFitsConfig, asideFitsOld)}});
  const std::wstring cutConfigDir = longDir(236);
  const std::wstring cutConfigPath = (cutConfigDir + L"\\Corvane.Host.exe.config").substr(0, 259);
  cases.push_back({"ConfigPathTooLong", cutConfigDir, std::nullopt, kAbsent, kAbsent,
                   {{cutConfigPath, "unrelated"}}, 0,
                   {kBegin, Directory(cutConfigDir), kTooLong, kEnd},
                   {{cutConfigPath, "unrelated"}}, appDirOnly, 0, {}});
  // Ending with a backslash, the same length fits: no second backslash is needed.
  const std::wstring slashDir = longDir(235) + L"\\";
  cases.push_back({"BackslashDirectoryAtTheLimit", slashDir, std::nullopt, kAbsent, kAbsent, {},
                   0, {kBegin, Directory(slashDir), NotFound(slashDir + L"Corvane.Host.exe.config"),
                       kEnd},
                   {}, bothReads, 0, {}});
  const std::wstring registryDir = longDir(240);
  cases.push_back({"RegistryDirectoryTooLong", std::nullopt, kProduct, {L"6.9.5.0", registryDir},
                   kAbsent, {}, 0,
                   {kBegin, Found(L"64-bit", L"6.9.5.0", registryDir), Directory(registryDir),
                    kTooLong, kEnd},
                   {}, bothReads, 1, {}});
  // The same registered folder behind an APPDIR without a configuration: not looked into.
  cases.push_back({"RegisteredFolderTooLong", dir, kProduct, {L"6.9.5.0", registryDir}, kAbsent,
                   {}, 0,
                   {kBegin, Directory(dir), Found(L"64-bit", L"6.9.5.0", registryDir),
                    RegisteredTooLong(registryDir), NotFound(config), kEnd},
                   {}, bothReads, 1, {}});

  // Every number up to the limit taken: the earlier copy stays, and so does the configuration.
  Files crowded = {{config, "current"}, {old, "earlier"}};
  Lines tried;
  for (int number = 1; number <= 999; ++number) {
    const std::wstring taken = old + L"." + std::to_wstring(number);
    crowded[taken] = "copy " + std::to_string(number);
    tried.push_back(Move(old, taken));
  }
  cases.push_back({"NoFreeNumberLeft", dir, std::nullopt, kAbsent, kAbsent, crowded, 0,
                   {kBegin, Directory(dir), FoundFile(config), NoFreeName(old), NotKept(config), kEnd},
                   crowded, appDirOnly, 0, tried, stop});
  return cases;
}

Files Snapshot(const fake::World& world) {
  Files files;
  for (const auto& file : world.files) {
    files[file.first] =
        (file.second.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kFolder : file.second.content;
  }
  return files;
}

void RegisterEntry(fake::World* world, fake::View view, const Entry& entry) {
  if (!entry.version) return;
  Register(world, view, entry.version->c_str(), entry.location ? entry.location->c_str() : nullptr);
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class PreserveHostExeConfigCases : public FakeWindowsTest,
                                   public ::testing::WithParamInterface<PreserveCase> {};

TEST_P(PreserveHostExeConfigCases, LogsAndRenames) {
  const PreserveCase& c = GetParam();
  if (c.appDir) world->properties[L"APPDIR"] = *c.appDir;
  if (c.oldProducts) world->properties[L"OLDPRODUCTS"] = *c.oldProducts;
  RegisterEntry(world, fake::View::Bits64, c.entry64);
  RegisterEntry(world, fake::View::Bits32, c.entry32);
  for (const auto& file : c.before) {
    if (file.second == kFolder) {
      world->AddFolder(file.first);
    } else {
      world->AddFile(file.first, file.second);
    }
  }
  if (c.moveFailure != 0) world->failures["MoveFileExW"] = c.moveFailure;
  world->failuresAfterCalls["MoveFileExW"] = c.movesBeforeFailure;

  EXPECT_EQ(PreserveHostExeConfig(fake::kSession), c.answer);

  EXPECT_EQ(world->log, c.lines);
  EXPECT_EQ(Snapshot(*world), c.after);
  EXPECT_EQ(world->propertyReads, c.propertyReads);
  ASSERT_EQ(world->registry.opens.size(), c.probes);
  if (c.probes > 0) {
    EXPECT_EQ(world->registry.opens[0].access, static_cast<REGSAM>(KEY_READ | KEY_WOW64_64KEY));
    EXPECT_EQ(world->registry.opens[0].path, carry_over_test::UninstallKey());
  }
  if (c.probes > 1) {
    EXPECT_EQ(world->registry.opens[1].access, static_cast<REGSAM>(KEY_READ | KEY_WOW64_32KEY));
  }
  EXPECT_EQ(world->JournalOf(L"MoveFileExW "), c.moves);
  // Only whole names are tested: the configuration and its ".old".
  for (const std::wstring& test : world->JournalOf(L"GetFileAttributesW ")) {
    EXPECT_TRUE(EndsWith(test, L"\\Corvane.Host.exe.config") ||
                EndsWith(test, L"\\Corvane.Host.exe.config.old"))
        << std::string(test.begin(), test.end());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PreserveHostExeConfigCases, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PreserveCase>& info) {
                           return info.param.name;
                         });

}  // namespace
