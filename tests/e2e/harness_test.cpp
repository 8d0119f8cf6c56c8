// The harness itself, on the real engine and the real desktop: what every scenario relies on.
#include <gtest/gtest.h>

#include "harness/box_watcher.h"
#include "harness/engine_log.h"
#include "harness/engine_session.h"
#include "harness/real_state.h"

namespace {

TEST(Harness, OpensThePackageInASessionOfItsOwn) {
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(session.Property(L"ProductName"), L"Corvane MongoDB Upgrade");
  session.SetProperty(L"APPDIR", L"C:\\Corvane Test\\");
  EXPECT_EQ(session.Property(L"APPDIR"), L"C:\\Corvane Test\\");
  EXPECT_EQ(session.CallExport("NoSuchAction").answer, static_cast<UINT>(ERROR_PROC_NOT_FOUND));
}

TEST(Harness, ClosesABoxAndKeepsItsText) {
  e2e::BoxWatcher watcher;
  const int answer = MessageBoxW(nullptr, L"first line\n\nsecond line", L"Corvane MongoDB Upgrade",
                                 MB_OK | MB_ICONWARNING | MB_TOPMOST);
  EXPECT_EQ(answer, IDOK);
  const std::vector<e2e::SeenBox> seen = watcher.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, L"first line\n\nsecond line");
  EXPECT_EQ(seen[0].owner, nullptr);
}

TEST(Harness, NamesEachEngineLogAfterTheRunningTestAndNeverReusesOne) {
  const std::wstring first = e2e::NextEngineLogPath();
  const std::wstring name = L"\\Harness.NamesEachEngineLogAfterTheRunningTestAndNeverReusesOne.";
  ASSERT_NE(first.find(name + L"1.log"), std::wstring::npos);
  const HANDLE file = CreateFileW(first.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_NE(e2e::NextEngineLogPath().find(name + L"2.log"), std::wstring::npos);
  DeleteFileW(first.c_str());
}

TEST(Harness, ShowsTheActionsThatDidNotSucceedAndTheLastLinesBeforeThePropertyDump) {
  e2e::ScopedFolder folder(L"Corvane Engine Log");
  ASSERT_TRUE(folder.Write(L"engine.log",
                           "=== Logging started: 12/23/2026  2:20:04 ===\r\n"
                           "Action start 2:20:04: CostFinalize.\n"
                           "Action ended 2:20:04: CostFinalize. Return value 1.\n"
                           "Action start 2:20:04: InstallFiles.\n"
                           "Action ended 2:20:04: InstallFiles. Return value 3.\n"
                           "Action ended 2:20:04: INSTALL. Return value 0.\n"
                           "Property(S): UILevel = 2\n"
                           "Property(S): ACTION = INSTALL\n"));
  EXPECT_EQ(e2e::EngineLogTail(folder.PathOf(L"engine.log"), 2),
            (std::vector<std::string>{"not succeeded: Action ended 2:20:04: InstallFiles. Return value 3.",
                                      "not succeeded: Action ended 2:20:04: INSTALL. Return value 0.",
                                      "Action ended 2:20:04: InstallFiles. Return value 3.",
                                      "Action ended 2:20:04: INSTALL. Return value 0."}));
  EXPECT_EQ(e2e::EngineLogTail(folder.PathOf(L"engine.log"), 100).size(), 2u + 6u);
  EXPECT_TRUE(e2e::EngineLogTail(folder.PathOf(L"no such.log"), 10).empty());
}

}  // namespace
