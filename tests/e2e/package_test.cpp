// What the shipped authoring puts into a package, read back with the installer's database API.
#include <windows.h>
#include <msiquery.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "harness/engine_session.h"

namespace {

using Row = std::vector<std::wstring>;

std::vector<Row> Query(MSIHANDLE database, const wchar_t* sql, UINT columns) {
  std::vector<Row> rows;
  MSIHANDLE view = 0;
  if (MsiDatabaseOpenViewW(database, sql, &view) != ERROR_SUCCESS) return rows;
  MsiViewExecute(view, 0);
  MSIHANDLE record = 0;
  while (MsiViewFetch(view, &record) == ERROR_SUCCESS) {
    Row row;
    for (UINT field = 1; field <= columns; ++field) {
      WCHAR value[256] = {};
      DWORD count = 256;
      MsiRecordGetStringW(record, field, value, &count);
      row.push_back(value);
    }
    rows.push_back(row);
    MsiCloseHandle(record);
  }
  MsiViewClose(view);
  MsiCloseHandle(view);
  return rows;
}

std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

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

TEST_F(Package, DeclaresTheFourActionsAsImmediateDllCalls) {
  const std::vector<Row> actions =
      Query(database_, L"SELECT `Action`, `Type`, `Source`, `Target` FROM `CustomAction` WHERE `Source` = 'CorvaneNativeCA'", 4);
  std::map<std::wstring, Row> byName;
  for (const Row& row : actions) byName[row[0]] = row;
  ASSERT_EQ(byName.size(), 4u);
  for (const wchar_t* name : {L"VerifyCorvaneMinVersion", L"RunDbvetterLaunch", L"SetStampUpgradeData",
                              L"PreserveHostExeConfig"}) {
    ASSERT_EQ(byName.count(name), 1u);
    const Row& row = byName[name];
    const int type = std::stoi(row[1]);
    EXPECT_EQ(type & 0x3F, 1) << "a DLL stored in the Binary table";
    EXPECT_EQ(type & 0x400, 0) << "immediate, so that it can read properties";
    EXPECT_EQ(type & 0x40, 0) << "its answer is checked";
    EXPECT_EQ(row[3], name);
  }
}

TEST_F(Package, SequencesTheActionsAfterCostFinalizeAndBeforeTheOldProductIsRemoved) {
  const std::vector<Row> rows =
      Query(database_, L"SELECT `Action`, `Sequence` FROM `InstallExecuteSequence`", 2);
  std::map<std::wstring, int> sequence;
  for (const Row& row : rows) sequence[row[0]] = std::stoi(row[1]);
  EXPECT_LT(sequence[L"FindRelatedProducts"], sequence[L"CostFinalize"]);
  EXPECT_LT(sequence[L"CostFinalize"], sequence[L"VerifyCorvaneMinVersion"]);
  EXPECT_LT(sequence[L"VerifyCorvaneMinVersion"], sequence[L"RunDbvetterLaunch"]);
  EXPECT_LT(sequence[L"RunDbvetterLaunch"], sequence[L"SetStampUpgradeData"]);
  EXPECT_LT(sequence[L"SetStampUpgradeData"], sequence[L"PreserveHostExeConfig"]);
  EXPECT_LT(sequence[L"PreserveHostExeConfig"], sequence[L"InstallValidate"]);
  EXPECT_LT(sequence[L"InstallValidate"], sequence[L"RemoveExistingProducts"]);
  EXPECT_LT(sequence[L"RemoveExistingProducts"], sequence[L"InstallFiles"]);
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

}  // namespace
