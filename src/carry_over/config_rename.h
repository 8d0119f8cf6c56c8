#pragma once
// Keeping the host configuration under its ".old" name, beside it, without ever losing a file.
#include <windows.h>
#include <msi.h>

// Renames the file at configPath (at most 259 characters) to the same name with ".old" appended.
// An existing ".old" is first moved aside to the first free ".old.1", ".old.2", ... Nothing is
// replaced or deleted, and no cut path is used. Answers whether the configuration now lies under
// ".old"; each step is logged.
bool KeepConfigAsOld(MSIHANDLE session, const WCHAR* configPath);
