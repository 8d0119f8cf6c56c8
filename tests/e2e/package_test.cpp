// What the shipped authoring puts into a package, read back with the installer's database API.
#include <windows.h>
#include <msiquery.h>
#include <winver.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "harness/engine_session.h"
#include "harness/package_tables.h"

namespace {

using Row = std::vector<std::wstring>;

// The names an image exports (and how many entry points, named or not) and the DLLs it imports, read from
// the image as the loader maps it, without running its entry point or loading what it imports.
struct ImageSurface {
  bool loaded = false;
  DWORD entryPoints = 0;
  std::vector<std::string> exports;
  std::vector<std::string> imports;
};

ImageSurface ReadSurface(const std::wstring& path) {
  ImageSurface surface;
  HMODULE image = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (image == nullptr) return surface;
  surface.loaded = true;
  const BYTE* base = reinterpret_cast<const BYTE*>(image);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY* directories = headers->OptionalHeader.DataDirectory;
  if (directories[IMAGE_DIRECTORY_ENTRY_EXPORT].Size != 0) {
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        base + directories[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    // lld-link 14 starts the ordinals at 0 and leaves that slot empty (RVA 0): not an entry point.
    const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    for (DWORD index = 0; index < exports->NumberOfFunctions; ++index) {
      if (functions[index] != 0) ++surface.entryPoints;
    }
    for (DWORD index = 0; index < exports->NumberOfNames; ++index) {
      surface.exports.push_back(reinterpret_cast<const char*>(base + names[index]));
    }
  }
  if (directories[IMAGE_DIRECTORY_ENTRY_IMPORT].Size != 0) {
    for (const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
             base + directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
         entry->Name != 0; ++entry) {
      surface.imports.push_back(reinterpret_cast<const char*>(base + entry->Name));
    }
  }
  FreeLibrary(image);
  return surface;
}

bool IsSystemDll(std::string name) {
  for (char& character : name) {
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
  }
  static const char* const kSystemDlls[] = {"KERNEL32.DLL", "USER32.DLL", "ADVAPI32.DLL",
                                            "VERSION.DLL", "MSI.DLL", "MSVCRT.DLL"};
  for (const char* system : kSystemDlls) {
    if (name == system) return true;
  }
  // The Universal CRT's API sets, which the MSVC-mode build imports in place of a static runtime.
  return name.rfind("API-MS-WIN-CRT-", 0) == 0;
}

std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The custom action types Microsoft documents for what the packages do, all immediate: 1 calls a
// DLL from the Binary table and checks its answer, 51 sets a property from formatted text, 19 shows
// an error and ends the installation. wixl 0.101 adds msidbCustomActionTypeNoImpersonate (0x800) to
// every action authored without Impersonate="yes", immediate ones too (2049, 2099), a flag
// documented for deferred actions only: validation (ICE68) warns about it on an immediate action.
constexpr int kDllFromBinaryTable = 1;
constexpr int kPropertyFromText = 51;
constexpr int kErrorMessage = 19;

using ActionTypes = std::map<std::wstring, int>;

ActionTypes With(ActionTypes types, const ActionTypes& more) {
  types.insert(more.begin(), more.end());
  return types;
}

// The four actions of the DLL, as package/tables/CustomAction.idt holds them.
const ActionTypes kLibraryActions = {
    {L"VerifyCorvaneMinVersion", kDllFromBinaryTable},
    {L"RunDbvetterLaunch", kDllFromBinaryTable},
    {L"SetStampUpgradeData", kDllFromBinaryTable},
    {L"PreserveHostExeConfig", kDllFromBinaryTable},
};
// What the WiX fragments and includes put into every package that takes them.
const ActionTypes kIncludedActions =
    With(kLibraryActions, {{L"CorvaneOldProductsFromMajorUpgrade", kPropertyFromText}});
const ActionTypes kInstallLocation = {{L"SetArpInstallLocation", kPropertyFromText}};

struct BuiltPackage {
  const wchar_t* file;
  ActionTypes actions;  // its whole CustomAction table
};

// Every package the build gathers into the artifact folder. A new package is one more row.
const BuiltPackage kBuiltPackages[] = {
    {L"CorvaneMongoDBUpgrade.msi", With(kIncludedActions, kInstallLocation)},
    {L"CorvaneMongoDBUpgradeWithMajorUpgrade.msi", With(kIncludedActions, kInstallLocation)},
    {L"CorvaneMongoDBUpgradeFromInclude.msi", With(kIncludedActions, kInstallLocation)},
    {L"CorvaneMongoDBUpgradeWix4.msi", With(kIncludedActions, kInstallLocation)},
    {L"CorvaneMongoDBUpgradeWix4FromInclude.msi", With(kIncludedActions, kInstallLocation)},
    {L"CorvaneUpgradeFromTables.msi", With(kLibraryActions, kInstallLocation)},
    {L"CorvaneMongoDBUpgradeSigned.msi", With(kIncludedActions, kInstallLocation)},
    {L"CorvaneUpgradeFailingAfterPreserve.msi",
     With(With(kIncludedActions, kInstallLocation), {{L"FailAfterPreserve", kErrorMessage}})},
    {L"CorvaneUpgradeFailingAfterRemove.msi",
     With(With(kIncludedActions, kInstallLocation), {{L"FailAfterRemove", kErrorMessage}})},
    {L"CorvanePrevious64.msi", kInstallLocation},
    {L"CorvanePrevious32.msi", kInstallLocation},
};

void PrintTo(const BuiltPackage& package, std::ostream* out) {
  *out << ::testing::PrintToString(std::wstring(package.file));
}

class BuiltPackageActions : public ::testing::TestWithParam<BuiltPackage> {};

TEST_P(BuiltPackageActions, HaveTheDocumentedTypes) {
  MSIHANDLE database = 0;
  ASSERT_EQ(MsiOpenDatabaseW(e2e::ArtifactPath(GetParam().file).c_str(), MSIDBOPEN_READONLY, &database),
            static_cast<UINT>(ERROR_SUCCESS));
  ActionTypes built;
  for (const Row& row : e2e::QueryRows(database, L"SELECT `Action`, `Type` FROM `CustomAction`")) {
    built[row[0]] = std::stoi(row[1]);
  }
  MsiCloseHandle(database);
  EXPECT_EQ(built, GetParam().actions);
}

INSTANTIATE_TEST_SUITE_P(Built, BuiltPackageActions, ::testing::ValuesIn(kBuiltPackages),
                         [](const ::testing::TestParamInfo<BuiltPackage>& info) {
                           return e2e::ArtifactTestName(info.param.file);
                         });

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MsiOpenDatabaseW(e2e::ArtifactPath(L"CorvaneMongoDBUpgrade.msi").c_str(),
                               MSIDBOPEN_READONLY, &database_),
              static_cast<UINT>(ERROR_SUCCESS));
  }
  void TearDown() override { MsiCloseHandle(database_); }
  MSIHANDLE database_ = 0;
};

TEST_F(Package, CallsEachActionByItsExportInTheBuiltDll) {
  const std::vector<Row> actions =
      e2e::QueryRows(database_,
                     L"SELECT `Action`, `Target` FROM `CustomAction` WHERE `Source` = 'CorvaneNativeCA'");
  std::map<std::wstring, std::wstring> exportOf;
  for (const Row& row : actions) exportOf[row[0]] = row[1];
  EXPECT_EQ(exportOf, (std::map<std::wstring, std::wstring>{
                          {L"VerifyCorvaneMinVersion", L"VerifyCorvaneMinVersion"},
                          {L"RunDbvetterLaunch", L"RunDbvetterLaunch"},
                          {L"SetStampUpgradeData", L"SetStampUpgradeData"},
                          {L"PreserveHostExeConfig", L"PreserveHostExeConfig"}}));
}

// Both ways of detecting the earlier Corvane: the package's own Upgrade row, and <MajorUpgrade>,
// which has wixl schedule FindRelatedProducts and RemoveExistingProducts itself; and the packages
// made from the WiX 3 include and from the WiX 4 fragment and include.
class UpgradePackage : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(UpgradePackage, SequencesTheActionsAfterCostFinalizeAndBeforeTheOldProductIsRemoved) {
  MSIHANDLE database = 0;
  ASSERT_EQ(MsiOpenDatabaseW(e2e::ArtifactPath(GetParam()).c_str(), MSIDBOPEN_READONLY, &database),
            static_cast<UINT>(ERROR_SUCCESS));
  const std::vector<Row> rows =
      e2e::QueryRows(database, L"SELECT `Action`, `Sequence` FROM `InstallExecuteSequence`");
  MsiCloseHandle(database);
  std::map<std::wstring, int> sequence;
  for (const Row& row : rows) sequence[row[0]] = std::stoi(row[1]);
  ASSERT_EQ(sequence.count(L"FindRelatedProducts"), 1u);
  ASSERT_EQ(sequence.count(L"RemoveExistingProducts"), 1u);
  EXPECT_LT(sequence[L"FindRelatedProducts"], sequence[L"CostFinalize"]);
  EXPECT_LT(sequence[L"CostFinalize"], sequence[L"CorvaneOldProductsFromMajorUpgrade"]);
  EXPECT_LT(sequence[L"CorvaneOldProductsFromMajorUpgrade"], sequence[L"VerifyCorvaneMinVersion"]);
  EXPECT_LT(sequence[L"VerifyCorvaneMinVersion"], sequence[L"RunDbvetterLaunch"]);
  EXPECT_LT(sequence[L"RunDbvetterLaunch"], sequence[L"SetStampUpgradeData"]);
  EXPECT_LT(sequence[L"SetStampUpgradeData"], sequence[L"PreserveHostExeConfig"]);
  EXPECT_LT(sequence[L"PreserveHostExeConfig"], sequence[L"InstallValidate"]);
  EXPECT_LT(sequence[L"InstallValidate"], sequence[L"RemoveExistingProducts"]);
  EXPECT_LT(sequence[L"RemoveExistingProducts"], sequence[L"InstallFiles"]);
}

INSTANTIATE_TEST_SUITE_P(Built, UpgradePackage,
                         ::testing::Values(L"CorvaneMongoDBUpgrade.msi", L"CorvaneMongoDBUpgradeWithMajorUpgrade.msi",
                                           L"CorvaneMongoDBUpgradeFromInclude.msi", L"CorvaneMongoDBUpgradeWix4.msi",
                                           L"CorvaneMongoDBUpgradeWix4FromInclude.msi"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           return e2e::ArtifactTestName(info.param);
                         });

// The include's setter on a real session of the <MajorUpgrade> package, with its condition as the
// package holds it: OLDPRODUCTS takes WIX_UPGRADE_DETECTED only when the package set none of its
// own, and what SetStampUpgradeData then reads. Two earlier products make a value longer than one
// product code, which the actions take for no upgrade at all.
struct SetterCase {
  const wchar_t* detected;       // WIX_UPGRADE_DETECTED, as FindRelatedProducts leaves it
  const wchar_t* ownOldProducts;  // OLDPRODUCTS the package set itself
  bool runs;
  const wchar_t* oldProducts;  // afterwards
  const wchar_t* stampLine;
};

const wchar_t kEarlier[] = L"{8D5C2B1A-3E4F-4A6B-9C7D-1E2F3A4B5C6D}";
const wchar_t kOther[] = L"{2A3B4C5D-6E7F-4081-92A3-B4C5D6E7F809}";
const wchar_t kBoth[] = L"{8D5C2B1A-3E4F-4A6B-9C7D-1E2F3A4B5C6D};{2A3B4C5D-6E7F-4081-92A3-B4C5D6E7F809}";

const SetterCase kSetterCases[] = {
    {kEarlier, L"", true, kEarlier, L"Product Code found: {8D5C2B1A-3E4F-4A6B-9C7D-1E2F3A4B5C6D}"},
    {kEarlier, kOther, false, kOther, L"Product Code found: {2A3B4C5D-6E7F-4081-92A3-B4C5D6E7F809}"},
    {L"", kOther, false, kOther, L"Product Code found: {2A3B4C5D-6E7F-4081-92A3-B4C5D6E7F809}"},
    {L"", L"", false, L"", L"OLDPRODUCTS is empty - not an upgrade"},
    {kBoth, L"", true, kBoth, L"OLDPRODUCTS is empty - not an upgrade"},
};

void PrintTo(const SetterCase& setterCase, std::ostream* out) {
  *out << "WIX_UPGRADE_DETECTED=" << ::testing::PrintToString(std::wstring(setterCase.detected))
       << " OLDPRODUCTS=" << ::testing::PrintToString(std::wstring(setterCase.ownOldProducts));
}

class OldProductsSetter : public ::testing::TestWithParam<SetterCase> {};

TEST_P(OldProductsSetter, GivesOldProductsTheDetectedProductsUnlessThePackageSetItsOwn) {
  const SetterCase& setterCase = GetParam();
  e2e::EngineSession session(e2e::ArtifactPath(L"CorvaneMongoDBUpgradeWithMajorUpgrade.msi"));
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  const MSIHANDLE database = MsiGetActiveDatabase(session.Handle());
  const std::vector<Row> condition = e2e::QueryRows(
      database, L"SELECT `Condition` FROM `InstallExecuteSequence` WHERE `Action` = 'CorvaneOldProductsFromMajorUpgrade'");
  MsiCloseHandle(database);
  ASSERT_EQ(condition.size(), 1u);
  session.SetProperty(L"WIX_UPGRADE_DETECTED", setterCase.detected);
  session.SetProperty(L"OLDPRODUCTS", setterCase.ownOldProducts);

  const MSICONDITION runs = MsiEvaluateConditionW(session.Handle(), condition[0][0].c_str());
  ASSERT_EQ(runs, setterCase.runs ? MSICONDITION_TRUE : MSICONDITION_FALSE);
  if (runs == MSICONDITION_TRUE) {
    EXPECT_EQ(session.DoAction(L"CorvaneOldProductsFromMajorUpgrade").answer, static_cast<UINT>(ERROR_SUCCESS));
  }
  EXPECT_EQ(session.Property(L"OLDPRODUCTS"), setterCase.oldProducts);
  const e2e::ActionOutcome stamp = session.CallExport("SetStampUpgradeData");
  EXPECT_NE(std::find(stamp.lines.begin(), stamp.lines.end(), setterCase.stampLine), stamp.lines.end());
}

INSTANTIATE_TEST_SUITE_P(Cases, OldProductsSetter, ::testing::ValuesIn(kSetterCases));

// A DLL that needed the compiler's own runtime DLLs would not load inside msiexec on a clean machine.
TEST(BuiltDll, ExportsTheFourActionsAndImportsOnlySystemDlls) {
  const ImageSurface surface = ReadSurface(e2e::ArtifactPath(L"CorvaneNativeCA.dll"));
  ASSERT_TRUE(surface.loaded);
  EXPECT_EQ(surface.exports, (std::vector<std::string>{"PreserveHostExeConfig", "RunDbvetterLaunch",
                                                        "SetStampUpgradeData", "VerifyCorvaneMinVersion"}));
  EXPECT_EQ(surface.entryPoints, 4u);
  ASSERT_FALSE(surface.imports.empty());
  for (const std::string& name : surface.imports) {
    EXPECT_TRUE(IsSystemDll(name)) << name;
  }
}

TEST_F(Package, CarriesTheBuiltDllUnchanged) {
  MSIHANDLE view = 0;
  ASSERT_EQ(MsiDatabaseOpenViewW(database_, L"SELECT `Data` FROM `Binary` WHERE `Name` = 'CorvaneNativeCA'", &view),
            static_cast<UINT>(ERROR_SUCCESS));
  MsiViewExecute(view, 0);
  MSIHANDLE record = 0;
  ASSERT_EQ(MsiViewFetch(view, &record), static_cast<UINT>(ERROR_SUCCESS));
  std::string stream;
  char chunk[4096];
  DWORD count = sizeof chunk;
  while (MsiRecordReadStream(record, 1, chunk, &count) == ERROR_SUCCESS && count > 0) {
    stream.append(chunk, count);
    count = sizeof chunk;
  }
  MsiCloseHandle(record);
  MsiViewClose(view);
  MsiCloseHandle(view);
  const std::string built = ReadFileBytes(e2e::ArtifactPath(L"CorvaneNativeCA.dll"));
  ASSERT_FALSE(built.empty());
  EXPECT_TRUE(stream == built);
}

// The PE optional header of the built DLL, read from its bytes; null when they are not a 64-bit PE.
const IMAGE_OPTIONAL_HEADER64* OptionalHeader(const std::string& image) {
  if (image.size() < sizeof(IMAGE_DOS_HEADER)) return nullptr;
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  if (dos->e_magic != IMAGE_DOS_SIGNATURE ||
      image.size() < static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64)) {
    return nullptr;
  }
  const IMAGE_NT_HEADERS64* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    return nullptr;
  }
  return &nt->OptionalHeader;
}

TEST(BuiltDll, HasNoStaticTlsDirectory) {
  const std::string image = ReadFileBytes(e2e::ArtifactPath(L"CorvaneNativeCA.dll"));
  const IMAGE_OPTIONAL_HEADER64* header = OptionalHeader(image);
  ASSERT_NE(header, nullptr);
  ASSERT_GT(header->NumberOfRvaAndSizes, static_cast<DWORD>(IMAGE_DIRECTORY_ENTRY_TLS));
  // The export directory is there, so the reading is sound.
  EXPECT_NE(header->DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress, 0u);
  EXPECT_EQ(header->DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS].VirtualAddress, 0u);
  EXPECT_EQ(header->DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS].Size, 0u);
}

// What the module entry asks at process attach, asked again with the loaded DLL's own handle.
TEST(BuiltDll, ThreadNotificationsCanBeTurnedOffInARealProcess) {
  const HMODULE module = LoadLibraryW(e2e::ArtifactPath(L"CorvaneNativeCA.dll").c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(DisableThreadLibraryCalls(module), TRUE) << "error " << GetLastError();
  FreeLibrary(module);
}

// The file version the README states, after the words "Its file version is".
std::wstring VersionInReadme() {
  const std::string readme = ReadFileBytes(CORVANE_README_PATH);
  const std::string words = "Its file version is ";
  const size_t start = readme.find(words);
  if (start == std::string::npos) return L"";
  const size_t from = start + words.size();
  const size_t end = readme.find_first_not_of("0123456789.", from);
  std::string version = readme.substr(from, end - from);
  while (!version.empty() && version.back() == '.') version.pop_back();
  return std::wstring(version.begin(), version.end());
}

TEST(BuiltDll, StatesTheFileVersionTheReadmeNames) {
  const std::wstring expected = VersionInReadme();
  ASSERT_FALSE(expected.empty());
  const std::wstring dll = e2e::ArtifactPath(L"CorvaneNativeCA.dll");
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(dll.c_str(), &unused);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(dll.c_str(), 0, size, block.data()));
  void* text = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\FileVersion", &text, &length));
  EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(text)), expected);
  void* root = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &root, &length));
  const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(root);
  const std::wstring numbers = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                               std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                               std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
                               std::to_wstring(LOWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, expected);
}

}  // namespace
