#pragma once
// Whether two texts name the same folder as installers write folder names.
#include <windows.h>

// The same folder: equal but for the case of the letters A to Z and for trailing backslashes
// (an installer's folder properties end with one, a typed location often does not).
bool IsSameFolder(const WCHAR* first, const WCHAR* second);
