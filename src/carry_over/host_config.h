#pragma once
// The host configuration preservation action: renames Corvane.Host.exe.config in the installation
// directory to Corvane.Host.exe.config.old before the upgrade replaces the host program.
#include <windows.h>
#include <msi.h>

// Answers 0 on every path; what went wrong is in the installer log.
extern "C" UINT __stdcall PreserveHostExeConfig(MSIHANDLE session);
