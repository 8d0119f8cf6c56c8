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

// The folder the product registered: the InstallLocation of its 64-bit entry, or, when that gives
// none, of its 32-bit entry, probed only then. A location that is the same folder as passOver (when
// not null) counts as none. Answers whether a view gave one; location (kInstallLocationCapacity
// units) then holds it. Each probe that finds an entry logs its found line.
bool FindRegisteredLocation(MSIHANDLE session, const WCHAR* productCode, const WCHAR* passOver,
                            WCHAR* location);
