#pragma once
// This Wine build's engine starts a custom-action server (msiexec.exe -Embedding <pid>) for the
// first DLL action of a package and then waits for it on a named pipe with no deadline; on a loaded
// machine that server now and then never comes, and the engine's call never returns (see
// tests/e2e/README.md). While a watch lives it looks for exactly that state: this process's
// custom-action pipe waiting for its client while no msiexec.exe started by this process runs.
// Held that long, the watch connects to the pipe and lets go at once, so the engine's call fails
// at once instead of waiting for ever, and says so.
#include <windows.h>

namespace e2e {

class ActionServerWatch {
 public:
  explicit ActionServerWatch(DWORD patienceMs = 30000);
  ~ActionServerWatch();
  ActionServerWatch(const ActionServerWatch&) = delete;
  ActionServerWatch& operator=(const ActionServerWatch&) = delete;

  // Whether the watch let the engine's wait go because its server never came.
  bool ServerNeverCame() const { return released_ != 0; }

 private:
  static DWORD WINAPI Watch(LPVOID self);

  DWORD patienceMs_;
  HANDLE stop_;
  HANDLE thread_;
  volatile LONG released_ = 0;
};

}  // namespace e2e
