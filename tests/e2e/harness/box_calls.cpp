#include "harness/box_calls.h"

#include <cstring>
#include <mutex>

namespace e2e {

namespace {

struct Recorded {
  std::mutex mutex;
  std::vector<BoxCall> calls;
};

Recorded& Record() {
  static Recorded recorded;
  return recorded;
}

void Add(const char* function, HWND window, UINT style) {
  Recorded& recorded = Record();
  std::lock_guard<std::mutex> lock(recorded.mutex);
  recorded.calls.push_back(BoxCall{function, window, style});
}

// Each forwards to this program's own import of the same function, which is left as it was.
int WINAPI RecordingMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  Add("MessageBoxW", owner, style);
  return ::MessageBoxW(owner, text, caption, style);
}

BOOL WINAPI RecordingSetForegroundWindow(HWND window) {
  Add("SetForegroundWindow", window, 0);
  return ::SetForegroundWindow(window);
}

BOOL WINAPI RecordingBringWindowToTop(HWND window) {
  Add("BringWindowToTop", window, 0);
  return ::BringWindowToTop(window);
}

struct Hook {
  const char* name;
  void* recorder;
};

const Hook kHooks[] = {
    {"MessageBoxW", reinterpret_cast<void*>(&RecordingMessageBox)},
    {"SetForegroundWindow", reinterpret_cast<void*>(&RecordingSetForegroundWindow)},
    {"BringWindowToTop", reinterpret_cast<void*>(&RecordingBringWindowToTop)},
};

// The import address slot of user32's function of that name in the module, or null.
void** ImportSlot(HMODULE module, const char* name) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), "user32.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

void Write(void** slot, void* value) {
  DWORD previous = 0;
  VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &previous);
  *slot = value;
  VirtualProtect(slot, sizeof(void*), previous, &previous);
}

}  // namespace

BoxCalls::BoxCalls(const wchar_t* dllPath) {
  static_assert(sizeof(kHooks) / sizeof(kHooks[0]) == kHookCount, "one slot per hook");
  module_ = LoadLibraryW(dllPath);
  if (module_ == nullptr) return;
  {
    Recorded& recorded = Record();
    std::lock_guard<std::mutex> lock(recorded.mutex);
    recorded.calls.clear();
  }
  for (int index = 0; index < kHookCount; ++index) {
    slots_[index] = ImportSlot(module_, kHooks[index].name);
    if (slots_[index] == nullptr) continue;
    originals_[index] = *slots_[index];
    Write(slots_[index], kHooks[index].recorder);
  }
}

BoxCalls::~BoxCalls() {
  for (int index = 0; index < kHookCount; ++index) {
    if (slots_[index] != nullptr) Write(slots_[index], originals_[index]);
  }
  if (module_ != nullptr) FreeLibrary(module_);
}

bool BoxCalls::Hooked() const {
  for (void** slot : slots_) {
    if (slot == nullptr) return false;
  }
  return true;
}

std::vector<BoxCall> BoxCalls::Calls() const {
  Recorded& recorded = Record();
  std::lock_guard<std::mutex> lock(recorded.mutex);
  return recorded.calls;
}

}  // namespace e2e
