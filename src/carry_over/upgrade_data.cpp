#include "carry_over/upgrade_data.h"

#include "carry_over/dotted_version.h"
#include "carry_over/uninstall_entry.h"
#include "foundation/bounded_text.h"
#include "foundation/session.h"
#include "platform/platform.h"

namespace {

constexpr DWORD kDirectoryCapacity = 260;
constexpr size_t kPropertyValueCapacity = 512;
constexpr size_t kLogLineCapacity = 512;
static_assert(kLogLineCapacity - 1 <= kLongestLogLine,
              "LogInfo carries every line of these buffers whole");

// Both views are always probed, 64-bit first; when both hold the product, the 32-bit entry wins
// only with a strictly newer version.
const UninstallEntry* ChooseEntry(MSIHANDLE session, const WCHAR* productCode,
                                  UninstallEntry* entry64, UninstallEntry* entry32) {
  WCHAR line[kLogLineCapacity] = {0};
  const bool found64 = ProbeUninstallEntry(session, productCode, KEY_WOW64_64KEY, entry64);
  const bool found32 = ProbeUninstallEntry(session, productCode, KEY_WOW64_32KEY, entry32);
  if (!found64 && !found32) {
    return nullptr;
  }
  if (!found32) {
    return entry64;
  }
  if (!found64) {
    return entry32;
  }
  const UninstallEntry* chosen =
      CompareDottedVersions(entry64->DisplayVersion, entry32->DisplayVersion) < 0 ? entry32
                                                                                    : entry64;
  FormatBounded(line, kLogLineCapacity, L"Found in both views, using version: %s",
                chosen->DisplayVersion);
  LogInfo(session, line);
  return chosen;
}

void StampUpgradeData(MSIHANDLE session) {
  WCHAR productCode[kProductCodeCapacity] = {0};
  UninstallEntry entry64 = {{0}, {0}};
  UninstallEntry entry32 = {{0}, {0}};
  WCHAR directory[kDirectoryCapacity] = {0};
  WCHAR value[kPropertyValueCapacity] = {0};
  WCHAR line[kLogLineCapacity] = {0};

  LogInfo(session, L"Begin SetStampUpgradeData");
  // Two product codes separated by a semicolon do not fit and count as no upgrade.
  const UINT productRead =
      ReadProperty(session, L"OLDPRODUCTS", productCode, kProductCodeCapacity);
  if (!IsPresent(productRead, productCode)) {
    LogInfo(session, L"OLDPRODUCTS is empty - not an upgrade");
    return;
  }
  FormatBounded(line, kLogLineCapacity, L"Product Code found: %s", productCode);
  LogInfo(session, line);

  const UninstallEntry* chosen = ChooseEntry(session, productCode, &entry64, &entry32);
  if (chosen == nullptr) {
    LogInfo(session, L"Product not found in either registry view");
    return;
  }

  const UINT directoryRead = ReadProperty(session, L"APPDIR", directory, kDirectoryCapacity);
  if (directoryRead != ERROR_SUCCESS) {
    LogInfo(session,
            L"APPDIR property retrieval failed - will use registry InstallLocation if available");
    // A read that did not fit leaves part of the value behind.
    directory[0] = L'\0';
  }
  if (directory[0] == L'\0' && chosen->InstallLocation[0] != L'\0') {
    LogInfo(session, L"APPDIR empty, using InstallLocation from registry");
    // A location has at most 259 characters, so it always fits.
    CopyBounded(directory, kDirectoryCapacity, chosen->InstallLocation);
  }

  FormatBounded(line, kLogLineCapacity, L"Final version: %s", chosen->DisplayVersion);
  LogInfo(session, line);
  FormatBounded(line, kLogLineCapacity, L"Final APPDIR: %s",
                directory[0] != L'\0' ? directory : L"(empty)");
  LogInfo(session, line);

  if (directory[0] == L'\0') {
    LogInfo(session,
            L"APPDIR and InstallLocation both empty - skip STAMPUPGRADE_DATA; StampUpgradeFile "
            L"will skip.");
  } else {
    // Written as it came: StampUpgradeFile splits the value itself, so nothing is escaped. At most
    // 348 characters, so it is never cut.
    FormatBounded(value, kPropertyValueCapacity, L"corvdirectory=%s;oldversion=%s", directory,
                  chosen->DisplayVersion);
    const UINT setResult = platform::MsiSetPropertyW(session, L"STAMPUPGRADE_DATA", value);
    if (setResult == ERROR_SUCCESS) {
      FormatBounded(line, kLogLineCapacity, L"Set STAMPUPGRADE_DATA: %s", value);
    } else {
      FormatBounded(line, kLogLineCapacity, L"Failed to set STAMPUPGRADE_DATA (error %u)",
                    setResult);
    }
    LogInfo(session, line);
  }
  LogInfo(session, L"End SetStampUpgradeData");
}

}  // namespace

extern "C" UINT __stdcall SetStampUpgradeData(MSIHANDLE session) {
  StampUpgradeData(session);
  // The upgrade never stops here: a missing old version only means StampUpgradeFile skips.
  return ERROR_SUCCESS;
}
