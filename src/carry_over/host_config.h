#pragma once
// The host configuration preservation action: renames Corvane.Host.exe.config in the installation
// directory to Corvane.Host.exe.config.old before the upgrade replaces the host program. When
// APPDIR holds none, the folder the earlier product registered is looked at.
#include <windows.h>
#include <msi.h>

// Answers ERROR_INSTALL_FAILURE when a configuration was found and could not be kept, so that
// the upgrade stops before the earlier product's removal deletes it; 0 on every other path.
extern "C" UINT __stdcall PreserveHostExeConfig(MSIHANDLE session);
