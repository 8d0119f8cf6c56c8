#pragma once
// Worlds for the version gate's tests: the Corvane service, host programs with version resources,
// and the journal read back as the log lines and releases in order.
#include <string>
#include <vector>

#include "fake_windows/world.h"

namespace gate {

inline const wchar_t kHost[] = L"C:\\Program Files\\Corvane\\Corvane.Host.exe";
inline const wchar_t kQuotedHost[] = L"\"C:\\Program Files\\Corvane\\Corvane.Host.exe\" -service";

inline void InstallService(fake::World& world, const std::wstring& commandLine) {
  fake::ServiceEntry entry;
  entry.binaryPath = commandLine;
  entry.displayName = L"Corvane Host";
  world.services.entries[L"Corvane"] = entry;
}

inline void AddHost(fake::World& world, const std::wstring& path, DWORD fileVersionMs,
                    DWORD fileVersionLs) {
  world.AddFile(path);
  fake::VersionResource resource;
  resource.fileVersionMs = fileVersionMs;
  resource.fileVersionLs = fileVersionLs;
  world.versionResources.byPath[path] = resource;
}

// The log lines ("log: ...") and the releases ("close service", kind without id) in journal order.
inline std::vector<std::wstring> LinesAndReleases(const fake::World& world) {
  std::vector<std::wstring> events;
  for (const std::wstring& entry : world.journal) {
    if (entry.rfind(L"log: ", 0) == 0) {
      events.push_back(entry);
    } else if (entry.rfind(L"close ", 0) == 0 && entry.rfind(L"close record#", 0) != 0) {
      events.push_back(entry.substr(0, entry.find(L'#')));
    }
  }
  return events;
}

inline std::vector<std::wstring> Logged(std::vector<std::wstring> lines) {
  for (std::wstring& line : lines) line = L"log: " + line;
  return lines;
}

}  // namespace gate
