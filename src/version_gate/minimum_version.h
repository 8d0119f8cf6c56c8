#pragma once
// The minimum-version gate: the installed host program must be at least the minimum version.
#include <windows.h>
#include <msi.h>

// The minimum, part by part; the box and the log name it from these.
constexpr WORD kMinimumMajor = 6;
constexpr WORD kMinimumMinor = 9;
constexpr WORD kMinimumBuild = 5;
constexpr WORD kMinimumRevision = 0;

// The minimum in the two halves of a file version.
constexpr DWORD kMinimumVersionMs = (DWORD{kMinimumMajor} << 16) | kMinimumMinor;
constexpr DWORD kMinimumVersionLs = (DWORD{kMinimumBuild} << 16) | kMinimumRevision;

// The largest version block allocated. A version resource is at most 64 KiB and the size query asks
// for about twice that; a larger size comes from a damaged file, and reading that much would run
// the system's reader off the end of the file.
constexpr DWORD kVersionBlockLimit = 1024 * 1024;

// True when the file version is at least the minimum, part by part.
bool MeetsMinimumVersion(DWORD fileVersionMs, DWORD fileVersionLs);

// The action's work: finds the host program, reads its file version and compares it. Answers 0,
// or a code naming the cause after a warning box (or its line, when CORVANE_NO_BOX is 1): 1060 no
// service, 1062 service or host not usable, 8 no memory, 2 version resource unreadable, 1812 no
// root block, 1150 too old.
UINT VerifyMinimumHostVersion(MSIHANDLE session);

extern "C" UINT __stdcall VerifyCorvaneMinVersion(MSIHANDLE session);
