#pragma once
// Finding the database configuration checker through the installer properties. The places are
// tried in a fixed order and the first existing file that is not a folder, and that passes the
// trust check of its place, wins; later places are not even read. Only the trust check logs (a
// candidate passed over, or a warning at an explicit place); the caller reports the outcome.
#include <stddef.h>
#include <windows.h>
#include <msi.h>

#include "checker/checker_hold.h"

// The result buffer's capacity, in UTF-16 units with the terminator.
constexpr size_t kCheckerPathCapacity = 520;

// Tries AI_DBVETTER.EXE, the prerequisite lists, %TEMP%\<ProductCode>, SOURCEDIR and the folder of
// OriginalDatabase. True with the path in checkerPath and the checker held in held, which the
// caller releases; on false its content is of no use and nothing is held.
bool LocateChecker(MSIHANDLE session, WCHAR* checkerPath, HeldChecker* held);

// The tokens of AI_PREREQFILES that name the checker, then the folder AI_PREREQDIRS.
bool SearchPrereqLists(MSIHANDLE session, WCHAR* checkerPath, HeldChecker* held);
