#include "foundation/session.h"

#include "platform/platform.h"

void LogInfo(MSIHANDLE session, const WCHAR* line) {
  // No result is examined: with no record the installer refuses the next two calls, and the
  // line is lost without harming the action.
  const MSIHANDLE record = platform::MsiCreateRecord(1);
  platform::MsiRecordSetStringW(record, 0, line);
  platform::MsiProcessMessage(session, INSTALLMESSAGE_INFO, record);
  if (record != 0) {
    platform::MsiCloseHandle(record);
  }
}

UINT ReadProperty(MSIHANDLE session, const WCHAR* name, WCHAR* value, DWORD capacity) {
  for (DWORD index = 0; index < capacity; ++index) {
    value[index] = L'\0';
  }
  DWORD count = capacity;
  return platform::MsiGetPropertyW(session, name, value, &count);
}
