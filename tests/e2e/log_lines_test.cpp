// LogInfo on a real installer session: the engine reads field 0 as a template, and every line
// must still reach the log exactly as given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/session.h"
#include "harness/engine_session.h"
#include "unit/foundation/log_line_table.h"

namespace {

TEST(LogLines, ComeOutOfTheRealEngineExactlyAsGiven) {
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  // Values for what the lines name, so an unescaped line would come out changed.
  session.SetProperty(L"a", L"ProductCode");
  ASSERT_NE(session.Property(L"ProductCode"), L"");
  session.TakeLines();
  for (const std::wstring& line : log_lines::Table()) {
    SCOPED_TRACE(std::string(line.begin(), line.end()));
    LogInfo(session.Handle(), line.c_str());
    EXPECT_EQ(session.TakeLines(), std::vector<std::wstring>{line});
  }
}

}  // namespace
