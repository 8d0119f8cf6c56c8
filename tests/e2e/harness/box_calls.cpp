#include "harness/box_calls.h"

#include <cstring>
#include <mutex>

namespace e2e {

namespace {

struct Recorded {
  std::mutex mutex;
  std::vector<BoxCall> calls;
  decltype(&::MessageBoxW) real = nullptr;
};

Recorded& Record() {
  static Recorded recorded;
  return recorded;
}

int WINAPI RecordingMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  Recorded& recorded = Record();
  {
    std::lock_guard<std::mutex> lock(recorded.mutex);
    recorded.calls.push_back(BoxCall{owner, style});
  }
  return recorded.real(owner, text, caption, style);
}

// The import address slot of user32's MessageBoxW in the module, or null.
void** ImportSlot(HMODULE module) {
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
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "MessageBoxW") == 0) {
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
  module_ = LoadLibraryW(dllPath);
  if (module_ == nullptr) return;
  slot_ = ImportSlot(module_);
  if (slot_ == nullptr) return;
  Recorded& recorded = Record();
  {
    std::lock_guard<std::mutex> lock(recorded.mutex);
    recorded.calls.clear();
  }
  recorded.real = &::MessageBoxW;
  original_ = *slot_;
  Write(slot_, reinterpret_cast<void*>(&RecordingMessageBox));
}

BoxCalls::~BoxCalls() {
  if (slot_ != nullptr) Write(slot_, original_);
  if (module_ != nullptr) FreeLibrary(module_);
}

std::vector<BoxCall> BoxCalls::Calls() const {
  Recorded& recorded = Record();
  std::lock_guard<std::mutex> lock(recorded.mutex);
  return recorded.calls;
}

}  // namespace e2e
