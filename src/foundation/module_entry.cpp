#include "platform/platform.h"

// The library keeps no state, so thread notifications are of no use to it. In the mingw build
// this function is the DLL's entry itself, without the toolchain's start-up code: that code
// brings a static TLS directory, for which Windows refuses DisableThreadLibraryCalls. Nothing here
// may need C runtime start-up (no static constructors, atexit or thread_local), so the msvc build,
// whose static runtime calls this function from its own entry, behaves the same.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    platform::DisableThreadLibraryCalls(module);
  }
  return TRUE;
}
