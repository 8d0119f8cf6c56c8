#pragma once
// What every action asks of the installer session: informational log lines and property reads.
#include <stddef.h>
#include <windows.h>
#include <msi.h>

// The longest line the library logs: a full log buffer of 768 units. Every log buffer is checked
// against it where it is declared.
constexpr size_t kLongestLogLine = 767;

// Writes one informational line to the installer log, exactly as given: brackets, braces and
// percent signs included. A line the installer does not take is lost without notice; the caller
// carries on.
void LogInfo(MSIHANDLE session, const WCHAR* line);

// Reads a property into a zero-filled buffer of the given capacity and answers the installer's
// code: ERROR_MORE_DATA when the value has capacity characters or more.
UINT ReadProperty(MSIHANDLE session, const WCHAR* name, WCHAR* value, DWORD capacity);

// Present: read whole and not empty.
inline bool IsPresent(UINT readResult, const WCHAR* value) {
  return readResult == ERROR_SUCCESS && value[0] != L'\0';
}
