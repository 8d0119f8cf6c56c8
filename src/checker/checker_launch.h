#pragma once
// The custom action that runs the database configuration checker hidden, under a time limit, and
// turns its exit code into the installer's answer, with the reason in the log.
#include <windows.h>
#include <msi.h>

constexpr DWORD kCheckerTimeoutMs = 120000;
// After a time-out or a failed wait, how long the terminated checker is given to go.
constexpr DWORD kTerminationWaitMs = 5000;

// 0 only when the checker ran to its end in time with exit code 0; ERROR_INSTALL_FAILURE otherwise.
UINT LaunchChecker(MSIHANDLE session);

extern "C" UINT __stdcall RunDbvetterLaunch(MSIHANDLE session);
