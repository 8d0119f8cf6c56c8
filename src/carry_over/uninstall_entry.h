#pragma once
// What an earlier installation registered under the machine-wide Uninstall key: its version and
// its directory, read from one registry view.
#include <windows.h>
#include <msi.h>

constexpr DWORD kDisplayVersionCapacity = 64;
constexpr DWORD kInstallLocationCapacity = 260;
// OLDPRODUCTS holds one product code in braces: 38 characters and the terminator.
constexpr DWORD kProductCodeCapacity = 39;

struct UninstallEntry {
  WCHAR DisplayVersion[kDisplayVersionCapacity];
  WCHAR InstallLocation[kInstallLocationCapacity];
};

// Fills the whole entry afresh from the product's key under HKEY_LOCAL_MACHINE's Uninstall key, in
// the view that viewFlag selects (KEY_WOW64_64KEY or KEY_WOW64_32KEY).
// Found: the key opened and its DisplayVersion is not empty; then the found line is logged. Both
// fields always end with a zero inside their capacity; a value that did not read whole leaves its
// field empty.
bool ProbeUninstallEntry(MSIHANDLE session, const WCHAR* productCode, DWORD viewFlag,
                         UninstallEntry* entry);
