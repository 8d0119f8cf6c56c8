#pragma once
// Extracting the program's path from a service's configured command line.
#include <stddef.h>
#include <windows.h>

// Room for the host program's path, terminator included.
constexpr size_t kHostPathCapacity = 520;

// Stores the program's path from the command line into the buffer of kHostPathCapacity units.
// True when a path was found and stored whole (an empty path counts). False for no command line,
// an empty one, an unclosed or empty quote (the buffer untouched), or a path of 520 characters or
// more (its first 519 are left in the buffer).
bool ParseImagePath(const WCHAR* commandLine, WCHAR* hostPath);
