// The watch over the engine's custom-action server, on the real engine with a server that cannot
// start. A program of its own: once a server failed to start, this Wine build's engine keeps that
// package's pipe for the life of the process, and no later DLL action in it can run.
#include <gtest/gtest.h>

#include "harness/action_server_watch.h"
#include "harness/engine_session.h"
#include "harness/installation.h"

namespace {

// Without its program the engine's custom-action server cannot start, and the engine waits for it
// as it does when the server never comes on a loaded machine.
class ActionServerProgramAway {
 public:
  ActionServerProgramAway() {
    WCHAR folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    program_ = std::wstring(folder) + L"\\msiexec.exe";
    away_ = MoveFileW(program_.c_str(), (program_ + L".away").c_str()) != FALSE;
  }
  ~ActionServerProgramAway() {
    if (away_) MoveFileW((program_ + L".away").c_str(), program_.c_str());
  }
  ActionServerProgramAway(const ActionServerProgramAway&) = delete;
  ActionServerProgramAway& operator=(const ActionServerProgramAway&) = delete;
  bool Away() const { return away_; }

 private:
  std::wstring program_;
  bool away_ = false;
};

TEST(ActionServer, AnEngineWaitingForAServerThatNeverComesIsLetGoBeforeTheLibraryRuns) {
  e2e::EngineSession session;
  ASSERT_EQ(session.OpenResult(), static_cast<UINT>(ERROR_SUCCESS));
  session.SetProperty(L"OLDPRODUCTS", L"{00000000-0000-0000-0000-000000000000}");
  e2e::ActionOutcome outcome{ERROR_SUCCESS, {}};
  bool letGo = false;
  {
    const ActionServerProgramAway away;
    ASSERT_TRUE(away.Away());
    const e2e::ActionServerWatch server(3000);
    outcome = session.DoAction(L"SetStampUpgradeData");
    letGo = server.ServerNeverCame();
  }
  EXPECT_TRUE(letGo);
  EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_INSTALL_FAILURE));
  EXPECT_TRUE(outcome.lines.empty());  // the library never ran
  EXPECT_EQ(session.Property(L"STAMPUPGRADE_DATA"), L"");
  EXPECT_TRUE(e2e::ProductsOf(e2e::kCorvaneUpgradeCode).empty());
}

}  // namespace
