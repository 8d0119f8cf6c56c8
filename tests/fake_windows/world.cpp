#include "fake_windows/world.h"

#include "fake_windows/paths.h"

namespace fake {

namespace {

std::wstring Id(const std::wstring& kind, std::uintptr_t id) {
  return kind + L"#" + std::to_wstring(id);
}

}  // namespace

std::uintptr_t World::OpenHandle(const std::wstring& kind) {
  const std::uintptr_t id = nextHandle++;
  open[id] = kind;
  Record(L"open " + Id(kind, id));
  return id;
}

bool World::CloseHandle(const std::wstring& kind, std::uintptr_t id) {
  Record(L"close " + Id(kind, id));
  auto found = open.find(id);
  if (found == open.end() || found->second != kind) {
    misuse.push_back(L"release of " + Id(kind, id) + L", which is not open");
    return false;
  }
  open.erase(found);
  return true;
}

bool World::IsOpen(const std::wstring& kind, std::uintptr_t id) const {
  auto found = open.find(id);
  return found != open.end() && found->second == kind;
}

bool World::Failure(const char* operation) {
  auto found = failures.find(operation);
  if (found == failures.end()) {
    return false;
  }
  lastError = found->second;
  return true;
}

// Stated under the full path the name stands for, as the file system keeps it.
void World::AddFile(const std::wstring& path, const std::string& content, DWORD attributes) {
  files[FullPathName(path, currentFolder).path] = FileNode{attributes, content};
}

void World::AddFolder(const std::wstring& path) {
  files[FullPathName(path, currentFolder).path] = FileNode{FILE_ATTRIBUTE_DIRECTORY, ""};
}

bool World::Exists(const std::wstring& path) {
  DWORD error = ERROR_SUCCESS;
  return FindFile(files, path, currentFolder, &error) != files.end();
}

std::vector<std::wstring> World::JournalOf(const std::wstring& prefix) const {
  std::vector<std::wstring> entries;
  for (const std::wstring& entry : journal) {
    if (entry.compare(0, prefix.size(), prefix) == 0) {
      entries.push_back(entry);
    }
  }
  return entries;
}

World& TheWorld() {
  static World world;
  return world;
}

World& ResetWorld() {
  World& world = TheWorld();
  // Blocks handed out by the fake heap are real memory; the journal says whether they were freed.
  world = World();
  return world;
}

}  // namespace fake
