#include "fake_windows/fake_windows_test.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

namespace {

using ModuleEntry = FakeWindowsTest;

TEST_F(ModuleEntry, TurnsOffThreadNotificationsOnProcessAttachOnly) {
  HINSTANCE const module = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x7A0000));
  for (DWORD reason : {DWORD(DLL_PROCESS_ATTACH), DWORD(DLL_THREAD_ATTACH), DWORD(DLL_THREAD_DETACH),
                       DWORD(DLL_PROCESS_DETACH)}) {
    EXPECT_EQ(DllMain(module, reason, nullptr), TRUE);
  }
  EXPECT_EQ(world->journal, std::vector<std::wstring>{L"DisableThreadLibraryCalls 7995392"});
}

// The call's result is not examined: a loader that refuses it changes nothing of the answer.
TEST_F(ModuleEntry, AnswersTrueWhenTheLoaderRefusesToTurnThemOff) {
  HINSTANCE const module = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x7B0000));
  world->staticTlsModules.insert(module);
  EXPECT_EQ(DllMain(module, DLL_PROCESS_ATTACH, nullptr), TRUE);
  EXPECT_EQ(world->journal, std::vector<std::wstring>{L"DisableThreadLibraryCalls 8060928"});
}

}  // namespace
