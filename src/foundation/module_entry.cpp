#include "platform/platform.h"

// The library keeps no state, so thread notifications are of no use to it.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    platform::DisableThreadLibraryCalls(module);
  }
  return TRUE;
}
