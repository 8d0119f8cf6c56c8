#pragma once
// Modules a contract case has loaded into this process, with or without static thread-local
// storage. A case gives back each module it took with Unload.
#include <windows.h>

namespace stage {

enum class Tls { None, Static };

// Scripted: a module handle the fake loader knows to have (or not have) static TLS. Real: a DLL
// loaded with LoadLibraryW: the built library itself, or a fixture DLL with thread_local data.
HMODULE LoadedModule(Tls tls);
void Unload(HMODULE module);

}  // namespace stage
