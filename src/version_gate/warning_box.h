#pragma once
// The warning box in front of the installer's window.
#include <windows.h>
#include <msi.h>

// Shows the text in a warning box, owned by the installer's visible window when CLIENTPROCESSID
// leads to one (brought to the foreground first), otherwise without an owner and topmost.
// Returns when the user has closed it; shown whatever the installer's UI level; logs nothing.
void ShowWarning(MSIHANDLE session, const WCHAR* text);
