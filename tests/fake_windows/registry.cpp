// The registry under HKEY_LOCAL_MACHINE: opening keys in either view, reading values, closing.
#include <cstring>

#include "fake_windows/world.h"
#include "platform/platform.h"

namespace fake {

void Registry::SetString(View view, const std::wstring& path, const std::wstring& name,
                         const std::wstring& text, bool terminated, DWORD type) {
  std::string bytes(reinterpret_cast<const char*>(text.c_str()),
                    (text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
  SetBytes(view, path, name, type, bytes);
}

void Registry::SetBytes(View view, const std::wstring& path, const std::wstring& name, DWORD type,
                        const std::string& bytes) {
  RegistryValue& value = Key(view, path).values[name];
  value.type = type;
  value.bytes = bytes;
}

}  // namespace fake

namespace platform {

using fake::TheWorld;

namespace {

std::wstring Hex(DWORD value) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return L"0x" + text;
}

// A key exists when it was stated, or when a stated key lies below it.
bool KeyExists(const std::map<std::wstring, fake::RegistryKey, fake::CaseInsensitiveLess>& keys,
               const std::wstring& path) {
  if (keys.count(path) != 0 || path.empty()) {
    return true;
  }
  for (const auto& key : keys) {
    if (key.first.size() > path.size() && key.first[path.size()] == L'\\' &&
        fake::EqualIgnoringCase(key.first.substr(0, path.size()), path)) {
      return true;
    }
  }
  return false;
}

// What the platform leaves in a buffer it reports nothing into is undefined: the fake leaves
// something that is neither empty nor terminated, so a reader that trusts it is caught.
void Scribble(LPBYTE data, DWORD bytes, const std::string& value) {
  for (DWORD index = 0; index < bytes; ++index) {
    data[index] = index < value.size() ? static_cast<BYTE>(value[index]) : 0xCD;
  }
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM desiredAccess,
                      PHKEY result) {
  fake::World& world = TheWorld();
  const std::wstring path = subKey != nullptr ? subKey : L"";
  world.Record(L"RegOpenKeyExW " + path + L" access=" + Hex(desiredAccess));
  if (result == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  *result = nullptr;
  if (key != HKEY_LOCAL_MACHINE) {
    world.misuse.push_back(L"RegOpenKeyExW under a root other than HKEY_LOCAL_MACHINE");
    return ERROR_INVALID_HANDLE;
  }
  LSTATUS status = ERROR_SUCCESS;
  const bool wants64 = (desiredAccess & KEY_WOW64_64KEY) != 0;
  const bool wants32 = (desiredAccess & KEY_WOW64_32KEY) != 0;
  // A 64-bit process sees the 64-bit view unless it asks for the other one.
  const fake::View view = wants32 ? fake::View::Bits32 : fake::View::Bits64;
  auto& keys = world.registry.Keys(view);
  auto found = keys.find(path);
  auto injected = world.failures.find("RegOpenKeyExW");
  if (wants64 && wants32) {
    // No caller should ask for both views at once; the fake refuses it.
    status = ERROR_INVALID_PARAMETER;
  } else if (injected != world.failures.end()) {
    status = static_cast<LSTATUS>(injected->second);
  } else if (found != keys.end() && found->second.openError != ERROR_SUCCESS) {
    status = found->second.openError;
  } else if (!KeyExists(keys, path)) {
    status = ERROR_FILE_NOT_FOUND;
  }
  world.registry.opens.push_back(fake::RegistryOpen{path, desiredAccess, status});
  if (status != ERROR_SUCCESS) {
    return status;
  }
  const std::uintptr_t id = world.OpenHandle(L"regkey");
  world.registry.handles[id] = fake::Registry::OpenKey{view, path};
  *result = reinterpret_cast<HKEY>(id);
  return ERROR_SUCCESS;
}

// The contract: with room, the stored bytes are copied as they are (a string stored without its
// zero unit comes back without it) and the count says how many; without room ERROR_MORE_DATA, the
// count says how many are needed, and the buffer is undefined; a missing value answers
// ERROR_FILE_NOT_FOUND and touches nothing.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataBytes) {
  fake::World& world = TheWorld();
  const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(key);
  const std::wstring name = valueName != nullptr ? valueName : L"";
  world.Record(L"RegQueryValueExW " + name + L" bytes=" +
               (dataBytes != nullptr ? std::to_wstring(*dataBytes) : std::wstring(L"null")));
  auto open = world.registry.handles.find(id);
  if (!world.IsOpen(L"regkey", id) || open == world.registry.handles.end()) {
    world.misuse.push_back(L"RegQueryValueExW on regkey#" + std::to_wstring(id) +
                           L", which is not open");
    return ERROR_INVALID_HANDLE;
  }
  if (reserved != nullptr || (data != nullptr && dataBytes == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  auto& keys = world.registry.Keys(open->second.view);
  auto foundKey = keys.find(open->second.path);
  if (foundKey == keys.end()) {
    return ERROR_FILE_NOT_FOUND;
  }
  auto foundValue = foundKey->second.values.find(name);
  if (foundValue == foundKey->second.values.end()) {
    return ERROR_FILE_NOT_FOUND;
  }
  const fake::RegistryValue& value = foundValue->second;
  LSTATUS failure = value.queryError;
  auto injected = world.failures.find("RegQueryValueExW");
  if (injected != world.failures.end()) {
    failure = static_cast<LSTATUS>(injected->second);
  }
  if (failure != ERROR_SUCCESS) {
    if (data != nullptr) {
      Scribble(data, *dataBytes, "");
    }
    return failure;
  }
  if (type != nullptr) {
    *type = value.type;
  }
  const DWORD size = static_cast<DWORD>(value.bytes.size());
  if (data == nullptr) {
    if (dataBytes != nullptr) {
      *dataBytes = size;
    }
    return ERROR_SUCCESS;
  }
  if (size > *dataBytes) {
    Scribble(data, *dataBytes, value.bytes);
    *dataBytes = size;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, value.bytes.data(), size);
  *dataBytes = size;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  fake::World& world = TheWorld();
  if (key == HKEY_LOCAL_MACHINE) {
    return ERROR_SUCCESS;
  }
  const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(key);
  if (!world.CloseHandle(L"regkey", id)) {
    return ERROR_INVALID_HANDLE;
  }
  world.registry.handles.erase(id);
  return ERROR_SUCCESS;
}

}  // namespace platform
