#pragma once
// HKEY_LOCAL_MACHINE in its two views, 64-bit and 32-bit, kept apart. A test states keys and
// values per view; the fake answers RegOpenKeyExW, RegQueryValueExW and RegCloseKey from them and
// records the access mask of every open.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fake_windows/names.h"

namespace fake {

struct RegistryValue {
  DWORD type = REG_SZ;
  std::string bytes;  // exactly as stored, terminator included or not
  // Non-zero: every query of this value answers this code (the buffer is then scribbled over).
  LSTATUS queryError = ERROR_SUCCESS;
};

struct RegistryKey {
  std::map<std::wstring, RegistryValue, CaseInsensitiveLess> values;
  // Non-zero: the key exists but opening it answers this code (ERROR_ACCESS_DENIED, say).
  LSTATUS openError = ERROR_SUCCESS;
};

// The view a key lives in: the access flag that selects it.
enum class View { Bits64 = KEY_WOW64_64KEY, Bits32 = KEY_WOW64_32KEY };

struct RegistryOpen {
  std::wstring path;
  REGSAM access;
  LSTATUS result;
};

struct Registry {
  // Key paths under HKEY_LOCAL_MACHINE, without a leading backslash. A key's parents exist
  // implicitly.
  std::map<std::wstring, RegistryKey, CaseInsensitiveLess> view64;
  std::map<std::wstring, RegistryKey, CaseInsensitiveLess> view32;
  // Every RegOpenKeyExW under HKEY_LOCAL_MACHINE, in order.
  std::vector<RegistryOpen> opens;

  struct OpenKey {
    View view;
    std::wstring path;
  };
  std::map<std::uintptr_t, OpenKey> handles;

  std::map<std::wstring, RegistryKey, CaseInsensitiveLess>& Keys(View view) {
    return view == View::Bits32 ? view32 : view64;
  }
  RegistryKey& Key(View view, const std::wstring& path) { return Keys(view)[path]; }

  // A string value of the given type; terminated: stored with its zero unit, as RegSetValueExW
  // does when the count includes it.
  void SetString(View view, const std::wstring& path, const std::wstring& name,
                 const std::wstring& text, bool terminated = true, DWORD type = REG_SZ);
  void SetBytes(View view, const std::wstring& path, const std::wstring& name, DWORD type,
                const std::string& bytes);
};

}  // namespace fake
