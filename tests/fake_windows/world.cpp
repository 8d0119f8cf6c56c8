#include "fake_windows/world.h"

#include <cwctype>

namespace fake {

namespace {

// Windows folds case for file names; the tests only use names where ASCII folding is enough.
wchar_t Fold(wchar_t character) {
  return (character >= L'A' && character <= L'Z') ? static_cast<wchar_t>(character + 32) : character;
}

std::wstring Id(const std::wstring& kind, std::uintptr_t id) {
  return kind + L"#" + std::to_wstring(id);
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::wstring& left, const std::wstring& right) const {
  const size_t length = left.size() < right.size() ? left.size() : right.size();
  for (size_t index = 0; index < length; ++index) {
    const wchar_t a = Fold(left[index]);
    const wchar_t b = Fold(right[index]);
    if (a != b) {
      return a < b;
    }
  }
  return left.size() < right.size();
}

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

void World::AddFile(const std::wstring& path, const std::string& content, DWORD attributes) {
  files[path] = FileNode{attributes, content};
}

void World::AddFolder(const std::wstring& path) {
  files[path] = FileNode{FILE_ATTRIBUTE_DIRECTORY, ""};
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
