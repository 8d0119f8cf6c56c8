#pragma once
// A package's tables read back with the installer's own database API.
#include <windows.h>
#include <msi.h>

#include <string>
#include <vector>

namespace e2e {

// Every row a query answers, each field as text (integers in decimal, a null field empty), of any
// length; no rows when the query cannot run.
std::vector<std::vector<std::wstring>> QueryRows(MSIHANDLE database, const wchar_t* sql);

}  // namespace e2e
