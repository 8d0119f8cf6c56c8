#pragma once
// A scripted, in-memory Windows for the unit tests. A test states the world (properties, files,
// services, registry, windows, processes), runs an action, and reads back what was recorded:
// every call of note in order, the log lines, and every handle and heap block opened and released.
// Each fake operation follows the real API's contract (counts, terminators, error codes).
#include <windows.h>
#include <msi.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_windows/desktop.h"
#include "fake_windows/message_template.h"
#include "fake_windows/names.h"
#include "fake_windows/processes.h"
#include "fake_windows/registry.h"
#include "fake_windows/security.h"
#include "fake_windows/services.h"
#include "fake_windows/version_resources.h"

namespace fake {

// What the last error reads after a call that succeeded and leaves it undefined.
constexpr DWORD kUndefinedLastError = 0xDEADBEEF;

// The session handle that the fake installer hands to actions.
constexpr MSIHANDLE kSession = 0x5E55;

struct FileNode {
  DWORD attributes;
  std::string content;
};

struct World {
  // The installer session.
  std::map<std::wstring, std::wstring> properties;
  std::vector<std::wstring> log;                 // informational lines, as the engine got them
  std::vector<std::wstring> propertyReads;       // names, in the order they were read
  // Property name -> the code MsiGetPropertyW answers for that property alone.
  std::map<std::wstring, UINT> propertyFailures;
  std::map<MSIHANDLE, MessageRecord> records;    // open records
  // The process environment, as [%NAME] in a message template reads it.
  std::map<std::wstring, std::wstring> environment;

  // Modules loaded with static thread-local storage, which refuse DisableThreadLibraryCalls.
  std::set<HMODULE> staticTlsModules;

  // Files and folders by full path; the temporary folder GetTempPathW reports.
  std::map<std::wstring, FileNode, CaseInsensitiveLess> files;
  std::wstring tempPath = L"C:\\Users\\tester\\AppData\\Local\\Temp\\";
  // The folder relative names resolve against.
  std::wstring currentFolder = L"C:\\Windows\\system32";

  Services services;
  VersionResources versionResources;
  Desktop desktop;
  Processes processes;
  Registry registry;
  Security security;

  // Every call of note, in order: log lines ("log: ..."), opens and releases ("open kind#id",
  // "close kind#id"), boxes, foreground calls, process calls.
  std::vector<std::wstring> journal;
  // Contract breaches by the code under test: a handle closed twice or never opened, a block
  // freed twice, a record used after close. A sound run leaves this empty.
  std::vector<std::wstring> misuse;
  // Operation name -> error code: the operation fails with that code (see Failure()).
  std::map<std::string, DWORD> failures;
  // Operation name -> how many of its calls succeed before its scripted failure applies.
  std::map<std::string, int> failuresAfterCalls;
  DWORD lastError = 0;

  // Open handles and heap blocks: id -> kind.
  std::map<std::uintptr_t, std::wstring> open;
  // Every heap block handed out, freed or not, and its size: their pages go back at ResetWorld.
  std::map<std::uintptr_t, SIZE_T> blocks;
  std::uintptr_t nextHandle = 0x100;

  void Record(const std::wstring& entry) { journal.push_back(entry); }

  // Registers a new handle of a kind and journals it; answers its id.
  std::uintptr_t OpenHandle(const std::wstring& kind);
  // Journals the release; a handle of another kind, unknown, or already closed is misuse.
  bool CloseHandle(const std::wstring& kind, std::uintptr_t id);
  bool IsOpen(const std::wstring& kind, std::uintptr_t id) const;

  // When the named operation is scripted to fail: sets the last error and answers true.
  bool Failure(const char* operation);
  // After a call that succeeded and whose last error Windows leaves undefined: a value no call
  // answers, so code that reads the last error after the wrong call shows.
  void Succeeded() { lastError = kUndefinedLastError; }

  void AddFile(const std::wstring& path, const std::string& content = "",
               DWORD attributes = FILE_ATTRIBUTE_ARCHIVE);
  void AddFolder(const std::wstring& path);
  // A file that CreateProcessW can start: it begins as a Windows program does.
  void AddProgram(const std::wstring& path) { AddFile(path, "MZ"); }
  bool Exists(const std::wstring& path);

  // The journal entries that start with a prefix, e.g. L"close " for the release order.
  std::vector<std::wstring> JournalOf(const std::wstring& prefix) const;
};

// Heap blocks of their own pages. A freed block is overwritten and made unreadable; a platform
// call given memory inside one reports the use after free.
unsigned char* AllocateBlock(World& world, SIZE_T bytes);
void PoisonBlock(World& world, void* block);
// Whether the memory lies in a block that was freed; if so, the use is misuse by the operation.
bool UsedAfterFree(World& world, const void* memory, const wchar_t* operation);

World& TheWorld();
// A fresh world: no properties, files, services, keys, windows or processes.
World& ResetWorld();

}  // namespace fake
