// The harness itself, on the real engine and the real desktop: what every scenario relies on.
#include <gtest/gtest.h>

#include "harness/box_watcher.h"
#include "harness/engine_session.h"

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

}  // namespace
