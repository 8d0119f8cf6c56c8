// The module entry's call, the last error and the process heap.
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
  world.Succeeded();
  return TRUE;
}

DWORD GetLastError() {
  return TheWorld().lastError;
}

// Journaled, so a caller that keeps the handle from an earlier use shows.
HANDLE GetProcessHeap() {
  TheWorld().Record(L"GetProcessHeap");
  return kProcessHeap;
}

// A failed HeapAlloc does not set the last error; what it then reads is undefined.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  fake::World& world = TheWorld();
  world.Record(L"HeapAlloc flags=" + std::to_wstring(flags) + L" bytes=" + std::to_wstring(bytes));
  if (heap != kProcessHeap || world.failures.count("HeapAlloc") != 0) {
    world.Succeeded();
    return nullptr;
  }
  unsigned char* block = fake::AllocateBlock(world, bytes);
  world.open[reinterpret_cast<std::uintptr_t>(block)] = L"heap";
  world.Record(L"open heap#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(block)));
  return block;
}

// The freed block is overwritten and then made unreadable, as a debug heap would: a use after
// free ends the test program instead of reading the old bytes.
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) {
  fake::World& world = TheWorld();
  const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(block);
  world.Record(L"HeapFree flags=" + std::to_wstring(flags) + L" heap#" + std::to_wstring(id));
  if (heap != kProcessHeap) {
    world.misuse.push_back(L"HeapFree on another heap");
    return FALSE;
  }
  if (!world.CloseHandle(L"heap", id)) {
    return FALSE;
  }
  fake::PoisonBlock(world, block);
  world.Succeeded();
  return TRUE;
}

}  // namespace platform
