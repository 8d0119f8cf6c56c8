// The module entry's call, the last error and the process heap.
#include <cstdlib>

#include "fake_windows/world.h"
#include "platform/platform.h"

namespace platform {

using fake::TheWorld;

namespace {
// Any non-null value serves: the fake heap hands out real memory and checks only the handle.
HANDLE const kProcessHeap = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x4EA9));
}  // namespace

// A module with static thread-local storage needs its thread notifications, so the loader refuses
// to turn them off; the loader's answer for it becomes ERROR_MOD_NOT_FOUND.
BOOL DisableThreadLibraryCalls(HMODULE module) {
  fake::World& world = TheWorld();
  world.Record(L"DisableThreadLibraryCalls " +
               std::to_wstring(reinterpret_cast<std::uintptr_t>(module)));
  if (world.staticTlsModules.count(module) != 0) {
    world.lastError = ERROR_MOD_NOT_FOUND;
    return FALSE;
  }
  return TRUE;
}

DWORD GetLastError() {
  return TheWorld().lastError;
}

HANDLE GetProcessHeap() {
  return kProcessHeap;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  fake::World& world = TheWorld();
  world.Record(L"HeapAlloc flags=" + std::to_wstring(flags) + L" bytes=" + std::to_wstring(bytes));
  if (heap != kProcessHeap || world.Failure("HeapAlloc")) {
    return nullptr;
  }
  // Not zero-filled, as with flags 0: a reader of unset bytes sees garbage, not zeros.
  unsigned char* block = static_cast<unsigned char*>(std::malloc(bytes > 0 ? bytes : 1));
  for (SIZE_T index = 0; index < bytes; ++index) {
    block[index] = 0xCD;
  }
  world.open[reinterpret_cast<std::uintptr_t>(block)] = L"heap";
  world.Record(L"open heap#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(block)));
  return block;
}

BOOL HeapFree(HANDLE heap, DWORD /*flags*/, LPVOID block) {
  fake::World& world = TheWorld();
  if (heap != kProcessHeap) {
    world.misuse.push_back(L"HeapFree on another heap");
    return FALSE;
  }
  if (!world.CloseHandle(L"heap", reinterpret_cast<std::uintptr_t>(block))) {
    return FALSE;
  }
  std::free(block);
  return TRUE;
}

}  // namespace platform
