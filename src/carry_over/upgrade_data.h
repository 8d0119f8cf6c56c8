#pragma once
// The upgrade data stamping action: publishes the old version and the installation directory of
// the product being upgraded in STAMPUPGRADE_DATA, for the package's StampUpgradeFile action.
#include <windows.h>
#include <msi.h>

// Answers 0 on every path; what went wrong is in the installer log.
extern "C" UINT __stdcall SetStampUpgradeData(MSIHANDLE session);
