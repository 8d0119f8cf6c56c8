#pragma once
// Which of two dotted versions (major.minor.build.revision) is the newer.
#include <windows.h>

// 1 when the first is newer, -1 when the second is, 0 when both read as the same four numbers.
// Missing or unreadable parts count as 0; an empty first text loses to anything, an empty second
// text to any non-empty first one.
int CompareDottedVersions(const WCHAR* first, const WCHAR* second);
