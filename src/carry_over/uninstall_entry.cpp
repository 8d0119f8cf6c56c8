#include "carry_over/uninstall_entry.h"

#include "carry_over/folder_name.h"
#include "foundation/bounded_text.h"
#include "foundation/session.h"
#include "platform/platform.h"

namespace {

constexpr size_t kKeyPathCapacity = 256;
constexpr size_t kLogLineCapacity = 512;
static_assert(kLogLineCapacity - 1 <= kLongestLogLine,
              "LogInfo carries every line of these buffers whole");

void ClearText(WCHAR* text, DWORD capacity) {
  for (DWORD index = 0; index < capacity; ++index) {
    text[index] = L'\0';
  }
}

// The stored type is not looked at: whatever bytes the value holds become the field's text. The
// platform neither promises a terminator nor defines the buffer after a failed query, so a value
// that did not read whole leaves the field empty, and the last unit is always a terminator (which
// cuts a string that filled the field without one).
void ReadTextValue(HKEY key, const WCHAR* name, WCHAR* field, DWORD capacity) {
  DWORD bytes = capacity * static_cast<DWORD>(sizeof(WCHAR));
  const LSTATUS status = platform::RegQueryValueExW(key, name, nullptr, nullptr,
                                                    reinterpret_cast<LPBYTE>(field), &bytes);
  if (status != ERROR_SUCCESS) {
    ClearText(field, capacity);
  }
  field[capacity - 1] = L'\0';
}

bool IsUsableLocation(const WCHAR* location, const WCHAR* passOver) {
  return location[0] != L'\0' && (passOver == nullptr || !IsSameFolder(location, passOver));
}

}  // namespace

bool ProbeUninstallEntry(MSIHANDLE session, const WCHAR* productCode, DWORD viewFlag,
                         UninstallEntry* entry) {
  WCHAR keyPath[kKeyPathCapacity] = {0};
  WCHAR line[kLogLineCapacity] = {0};
  HKEY key = nullptr;

  // A product code of at most 38 characters always fits.
  FormatBounded(keyPath, kKeyPathCapacity,
                L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s", productCode);
  ClearText(entry->DisplayVersion, kDisplayVersionCapacity);
  ClearText(entry->InstallLocation, kInstallLocationCapacity);

  if (platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ | viewFlag, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  ReadTextValue(key, L"DisplayVersion", entry->DisplayVersion, kDisplayVersionCapacity);
  ReadTextValue(key, L"InstallLocation", entry->InstallLocation, kInstallLocationCapacity);
  platform::RegCloseKey(key);

  if (entry->DisplayVersion[0] == L'\0') {
    return false;
  }
  FormatBounded(line, kLogLineCapacity, L"Found in %s registry - version: '%s', location: '%s'",
                viewFlag == KEY_WOW64_32KEY ? L"32-bit" : L"64-bit", entry->DisplayVersion,
                entry->InstallLocation[0] != L'\0' ? entry->InstallLocation : L"(none)");
  LogInfo(session, line);
  return true;
}

bool FindRegisteredLocation(MSIHANDLE session, const WCHAR* productCode, const WCHAR* passOver,
                            WCHAR* location) {
  UninstallEntry entry64 = {{0}, {0}};
  UninstallEntry entry32 = {{0}, {0}};

  // Versions are not compared: the first view that gives a location wins.
  if (ProbeUninstallEntry(session, productCode, KEY_WOW64_64KEY, &entry64) &&
      IsUsableLocation(entry64.InstallLocation, passOver)) {
    CopyBounded(location, kInstallLocationCapacity, entry64.InstallLocation);
    return true;
  }
  if (ProbeUninstallEntry(session, productCode, KEY_WOW64_32KEY, &entry32) &&
      IsUsableLocation(entry32.InstallLocation, passOver)) {
    CopyBounded(location, kInstallLocationCapacity, entry32.InstallLocation);
    return true;
  }
  return false;
}
