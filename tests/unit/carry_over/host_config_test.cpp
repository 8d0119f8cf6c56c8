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
  DWORD moveFailure;  // 0: the rename is not scripted to fail
  Lines lines;
  Files after;
  Lines propertyReads;
  size_t probes;
};

std::vector<PreserveCase> Cases() {
  const std::wstring dir = L"C:\\Program Files\\Corvane";
  const std::wstring config = dir + L"\\Corvane.Host.exe.config";
  const std::wstring old = config + L".old";
  const Lines appDirOnly = {L"APPDIR"};
  const Lines bothReads = {L"APPDIR", L"OLDPRODUCTS"};
  // A directory of n characters ending in a letter.
  auto longDir = [](size_t length) { return L"C:\\" + std::wstring(length - 3, L'd'); };

  std::vector<PreserveCase> cases = {
      {"Renamed", dir, kProduct, {L"6.9.5.0", L"D:\\Other"}, kAbsent, {{config, "settings"}}, 0,
       {kBegin, Directory(dir), FoundFile(config), Renamed(old), kEnd}, {{old, "settings"}},
       appDirOnly, 0},
      {"RenameRefusedInUse", dir, std::nullopt, kAbsent, kAbsent, {{config, "settings"}},
       ERROR_SHARING_VIOLATION, {kBegin, Directory(dir), FoundFile(config), Refused(32), kEnd},
       {{config, "settings"}}, appDirOnly, 0},
      {"RenameRefusedAccess", dir, std::nullopt, kAbsent, kAbsent, {{config, "settings"}},
       ERROR_ACCESS_DENIED, {kBegin, Directory(dir), FoundFile(config), Refused(5), kEnd},
       {{config, "settings"}}, appDirOnly, 0},
      // APPDIR set: the registry is not consulted even though the file is missing there.
      {"NoConfigFile", dir, kProduct, {L"6.9.5.0", L"D:\\Other"}, kAbsent,
       {{L"D:\\Other\\Corvane.Host.exe.config", "elsewhere"}}, 0,
       {kBegin, Directory(dir), NotFound(config), kEnd},
       {{L"D:\\Other\\Corvane.Host.exe.config", "elsewhere"}}, appDirOnly, 0},
      {"NoDirectoryAtAll", std::nullopt, std::nullopt, kAbsent, kAbsent, {}, 0,
       {kBegin, kNoDirectory, kEnd}, {}, bothReads, 0},
      {"EmptyAppDirNoOldProducts", L"", L"", kAbsent, kAbsent, {}, 0,
       {kBegin, kNoDirectory, kEnd}, {}, bothReads, 0},
      // One character more than a product code: the 39-unit buffer cannot hold it.
      {"OldProductsOf39Characters", std::nullopt, std::wstring(kProduct) + L"X",
       {L"6.9.5.0", dir}, kAbsent, {{config, "settings"}}, 0, {kBegin, kNoDirectory, kEnd},
       {{config, "settings"}}, bothReads, 0},
      {"TwoProductCodes", std::nullopt, std::wstring(kProduct) + L";" + kProduct,
       {L"6.9.5.0", dir}, kAbsent, {{config, "settings"}}, 0, {kBegin, kNoDirectory, kEnd},
       {{config, "settings"}}, bothReads, 0},
      {"NoLocationInEitherView", std::nullopt, kProduct, {L"6.9.5.0", std::nullopt},
       {L"6.9.4.0", L""}, {}, 0,
       {kBegin, Found(L"64-bit", L"6.9.5.0", L"(none)"), Found(L"32-bit", L"6.9.4.0", L"(none)"),
        kNoDirectory, kEnd},
       {}, bothReads, 2},
      {"NotRegistered", std::nullopt, kProduct, kAbsent, kAbsent, {}, 0,
       {kBegin, kNoDirectory, kEnd}, {}, bothReads, 2},
      // The 64-bit location wins without the 32-bit view being probed.
      {"LocationFrom64", L"", kProduct, {L"6.9.5.0", dir + L"\\"}, {L"7.0", L"D:\\Newer"},
       {{config, "settings"}}, 0,
       {kBegin, Found(L"64-bit", L"6.9.5.0", dir + L"\\"), Directory(dir + L"\\"),
        FoundFile(config), Renamed(old), kEnd},
       {{old, "settings"}}, bothReads, 1},
      {"LocationFrom32When64HasNone", std::nullopt, kProduct, {L"7.0.0.0", std::nullopt},
       {L"6.9.5.0", dir}, {{config, "settings"}}, 0,
       {kBegin, Found(L"64-bit", L"7.0.0.0", L"(none)"), Found(L"32-bit", L"6.9.5.0", dir),
        Directory(dir), FoundFile(config), Renamed(old), kEnd},
       {{old, "settings"}}, bothReads, 2},
      {"LocationFrom32Only", std::nullopt, kProduct, kAbsent, {L"6.9.5.0", dir}, {}, 0,
       {kBegin, Found(L"32-bit", L"6.9.5.0", dir), Directory(dir), NotFound(config), kEnd}, {},
       bothReads, 2},
      // A location without a version is not an entry.
      {"LocationWithoutVersion", std::nullopt, kProduct, {L"", dir}, kAbsent,
       {{config, "settings"}}, 0, {kBegin, kNoDirectory, kEnd}, {{config, "settings"}},
       bothReads, 2},
      // An APPDIR too long to read counts as absent, and nothing of it is used.
      {"AppDirUnreadable", std::wstring(L"C:\\") + std::wstring(300, L'a'), kProduct,
       {L"6.9.5.0", dir}, kAbsent, {{config, "settings"}}, 0,
       {kBegin, Found(L"64-bit", L"6.9.5.0", dir), Directory(dir), FoundFile(config),
        Renamed(old), kEnd},
       {{old, "settings"}}, bothReads, 1},
      {"AppDirUnreadableNoRegistry", std::wstring(L"C:\\") + std::wstring(300, L'a'),
       std::nullopt, kAbsent, kAbsent, {}, 0, {kBegin, kNoDirectory, kEnd}, {}, bothReads, 0},
      {"TrailingBackslashNotDoubled", dir + L"\\", std::nullopt, kAbsent, kAbsent,
       {{config, "settings"}}, 0,
       {kBegin, Directory(dir + L"\\"), FoundFile(config), Renamed(old), kEnd},
       {{old, "settings"}}, appDirOnly, 0},
      {"ForwardSlashGetsABackslash", L"C:/Corvane/", std::nullopt, kAbsent, kAbsent,
       {{L"C:/Corvane/\\Corvane.Host.exe.config", "settings"}}, 0,
       {kBegin, Directory(L"C:/Corvane/"), FoundFile(L"C:/Corvane/\\Corvane.Host.exe.config"),
        Renamed(L"C:/Corvane/\\Corvane.Host.exe.config.old"), kEnd},
       // The file system keeps the renamed file under the name it reads the path as.
       {{L"C:\\Corvane\\Corvane.Host.exe.config.old", "settings"}}, appDirOnly, 0},
      {"ExistingOldReplaced", dir, std::nullopt, kAbsent, kAbsent,
       {{config, "current"}, {old, "stale"}}, 0,
       {kBegin, Directory(dir), FoundFile(config), Renamed(old), kEnd}, {{old, "current"}},
       appDirOnly, 0},
      // A folder of that name counts as found; the rename is attempted on it.
      {"FolderNamedLikeTheConfig", dir, std::nullopt, kAbsent, kAbsent, {{config, kFolder}}, 0,
       {kBegin, Directory(dir), FoundFile(config), Renamed(old), kEnd}, {{old, kFolder}},
       appDirOnly, 0},
      {"FolderCannotReplaceAFile", dir, std::nullopt, kAbsent, kAbsent,
       {{config, kFolder}, {old, "stale"}}, 0,
       {kBegin, Directory(dir), FoundFile(config), Refused(5), kEnd},
       {{config, kFolder}, {old, "stale"}}, appDirOnly, 0},
  };

  // Path lengths: the configuration path is the directory + 24 characters, the new path + 28;
  // each must hold at most 259.
  const std::wstring fits = longDir(231);  // new path of exactly 259
  cases.push_back({"LongestNewPath", fits, std::nullopt, kAbsent, kAbsent,
                   {{fits + L"\\Corvane.Host.exe.config", "settings"}}, 0,
                   {kBegin, Directory(fits), FoundFile(fits + L"\\Corvane.Host.exe.config"),
                    Renamed(fits + L"\\Corvane.Host.exe.config.old"), kEnd},
                   {{fits + L"\\Corvane.Host.exe.config.old", "settings"}}, appDirOnly, 0});
  const std::wstring longest = longDir(235);  // configuration path of exactly 259
  cases.push_back({"LongestConfigPathNotFound", longest, std::nullopt, kAbsent, kAbsent, {}, 0,
                   {kBegin, Directory(longest), NotFound(longest + L"\\Corvane.Host.exe.config"),
                    kEnd},
                   {}, appDirOnly, 0});
  // The cut new path names an unrelated file, which must stay as it is, and so must the config.
  const std::wstring cutOld = longDir(234);
  const std::wstring cutConfig = cutOld + L"\\Corvane.Host.exe.config";
  cases.push_back({"NewPathTooLong", cutOld, std::nullopt, kAbsent, kAbsent,
                   {{cutConfig, "settings"}, {cutConfig + L".o", "unrelated"}}, 0,
                   {kBegin, Directory(cutOld), FoundFile(cutConfig), kTooLong, kEnd},
                   {{cutConfig, "settings"}, {cutConfig + L".o", "unrelated"}}, appDirOnly, 0});
  const std::wstring cutConfigDir = longDir(236);
  const std::wstring cutConfigPath = (cutConfigDir + L"\\Corvane.Host.exe.config").substr(0, 259);
  cases.push_back({"ConfigPathTooLong", cutConfigDir, std::nullopt, kAbsent, kAbsent,
                   {{cutConfigPath, "unrelated"}}, 0,
                   {kBegin, Directory(cutConfigDir), kTooLong, kEnd},
                   {{cutConfigPath, "unrelated"}}, appDirOnly, 0});
  // Ending with a backslash, the same length fits: no second backslash is needed.
  const std::wstring slashDir = longDir(235) + L"\\";
  cases.push_back({"BackslashDirectoryAtTheLimit", slashDir, std::nullopt, kAbsent, kAbsent, {},
                   0, {kBegin, Directory(slashDir), NotFound(slashDir + L"Corvane.Host.exe.config"),
                       kEnd},
                   {}, appDirOnly, 0});
  const std::wstring registryDir = longDir(240);
  cases.push_back({"RegistryDirectoryTooLong", std::nullopt, kProduct, {L"6.9.5.0", registryDir},
                   kAbsent, {}, 0,
                   {kBegin, Found(L"64-bit", L"6.9.5.0", registryDir), Directory(registryDir),
                    kTooLong, kEnd},
                   {}, bothReads, 1});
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

// What follows the prefix in the first line that starts with it, or nothing.
std::wstring Prefixed(const Lines& lines, const std::wstring& prefix) {
  for (const std::wstring& line : lines) {
    if (line.rfind(prefix, 0) == 0) return line.size() > prefix.size() ? line.substr(prefix.size()) : L"-";
  }
  return L"";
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

  EXPECT_EQ(PreserveHostExeConfig(fake::kSession), static_cast<UINT>(ERROR_SUCCESS));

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
  // The file is tested only with a whole path, and renamed only after it was found, always with
  // replacement.
  const std::wstring found = Prefixed(c.lines, L"Found config file: ");
  const bool tested = !found.empty() || !Prefixed(c.lines, L"Config file not found: ").empty();
  EXPECT_EQ(world->JournalOf(L"GetFileAttributesW ").size(), tested ? 1u : 0u);
  const bool attempted = !Prefixed(c.lines, L"Renamed config to: ").empty() ||
                         !Prefixed(c.lines, L"Failed to rename config file").empty();
  const Lines moves = world->JournalOf(L"MoveFileExW ");
  if (attempted) {
    EXPECT_EQ(moves, Lines{L"MoveFileExW " + found + L" -> " + found + L".old flags=1"});
  } else {
    EXPECT_TRUE(moves.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PreserveHostExeConfigCases, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PreserveCase>& info) {
                           return info.param.name;
                         });

}  // namespace
