#pragma once
// The warning box in front of the installer's window.
#include <windows.h>
#include <msi.h>

// Shows the text in a warning box, owned by the installer's visible window when CLIENTPROCESSID
// leads to one (brought to the foreground first), otherwise without an owner and topmost.
// Returns when the user has closed it; shown whatever the installer's UI level; logs nothing.
void ShowWarning(MSIHANDLE session, const WCHAR* text);

// The warning of a failure path. When the property CORVANE_NO_BOX is exactly "1" (an unattended
// deployment that nobody answers a box for), logs the text on one line instead, each run of line
// feeds written as one blank:
//   "VerifyCorvaneMinVersion: CORVANE_NO_BOX=1, no box shown: <text>"
// and reads nothing more. Any other value, none or a failed read: ShowWarning.
void WarnUser(MSIHANDLE session, const WCHAR* text);
