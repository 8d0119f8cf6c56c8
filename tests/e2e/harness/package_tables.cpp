#include "harness/package_tables.h"

#include <msiquery.h>

namespace e2e {

std::vector<std::vector<std::wstring>> QueryRows(MSIHANDLE database, const wchar_t* sql) {
  std::vector<std::vector<std::wstring>> rows;
  MSIHANDLE view = 0;
  if (MsiDatabaseOpenViewW(database, sql, &view) != ERROR_SUCCESS) return rows;
  if (MsiViewExecute(view, 0) == ERROR_SUCCESS) {
    MSIHANDLE record = 0;
    while (MsiViewFetch(view, &record) == ERROR_SUCCESS) {
      std::vector<std::wstring> fields;
      const UINT count = MsiRecordGetFieldCount(record);
      for (UINT field = 1; field <= count; ++field) {
        // The first call only asks for the length, without its terminator.
        DWORD size = 0;
        WCHAR probe[1] = {};
        MsiRecordGetStringW(record, field, probe, &size);
        std::wstring value(size + 1, L'\0');
        size += 1;
        MsiRecordGetStringW(record, field, &value[0], &size);
        value.resize(size);
        fields.push_back(value);
      }
      rows.push_back(fields);
      MsiCloseHandle(record);
    }
  }
  MsiCloseHandle(view);
  return rows;
}

}  // namespace e2e
