#pragma once
// Finding the database configuration checker through the installer properties. The places are
// tried in a fixed order and the first existing file that is not a folder wins; later places are
// not even read. Nothing is logged and nothing is allocated: the caller reports the outcome.
#include <stddef.h>
#include <windows.h>
#include <msi.h>

// The result buffer's capacity, in UTF-16 units with the terminator.
constexpr size_t kCheckerPathCapacity = 520;

// Tries AI_DBVETTER.EXE, the prerequisite lists, %TEMP%\<ProductCode>, SOURCEDIR and the folder of
// OriginalDatabase. True with the path in checkerPath; on false its content is of no use.
bool LocateChecker(MSIHANDLE session, WCHAR* checkerPath);

// The tokens of AI_PREREQFILES that name the checker, then the folder AI_PREREQDIRS.
bool SearchPrereqLists(MSIHANDLE session, WCHAR* checkerPath);
