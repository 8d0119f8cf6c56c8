// DisableThreadLibraryCalls, as the module entry asks it with the library's own handle.
#include "platform/contract.h"
#include "platform/platform.h"

namespace {

class ThreadNotifications : public contract::Case {};

TEST_F(ThreadNotifications, TurnOffForAModuleWithoutStaticTls) {
  const HMODULE module = stage::LoadedModule(stage::Tls::None);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(platform::DisableThreadLibraryCalls(module), TRUE);
}

// Windows documents the refusal for a module with static TLS but names no error code; Wine answers
// ERROR_MOD_NOT_FOUND, the code of the loader's STATUS_DLL_NOT_FOUND, and the fake follows it.
TEST_F(ThreadNotifications, AreRefusedForAModuleWithStaticTls) {
  const HMODULE module = stage::LoadedModule(stage::Tls::Static);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(platform::DisableThreadLibraryCalls(module), FALSE);
  EXPECT_EQ(platform::GetLastError(), contract::Expected(contract::Agreed(ERROR_MOD_NOT_FOUND)));
}

}  // namespace
