#pragma once
// Locating the installed host program through the configuration of the Corvane service.
#include <windows.h>
#include <msi.h>

#include "version_gate/image_path.h"

enum class HostResolution : unsigned {
  Found = 0,           // the buffer holds the path of an existing Corvane.Host.exe
  ServiceMissing = 1,  // no service named Corvane is registered
  Unreadable = 2,      // anything else went wrong on the way
  OutOfMemory = 3,     // no block for the service configuration
};

// Reads the Corvane service's command line, extracts the program's path into the caller's
// zero-filled buffer of kHostPathCapacity units, and accepts it when its file name is
// Corvane.Host.exe and something exists there. Every step is logged on the session. After any
// status but Found the buffer is not to be used.
HostResolution ResolveServiceHost(MSIHANDLE session, WCHAR* hostPath);
