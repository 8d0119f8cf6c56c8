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
  auto delay = failuresAfterCalls.find(operation);
  if (delay != failuresAfterCalls.end() && delay->second > 0) {
    --delay->second;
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

// What the file system holds, whatever a call would be let to read.
bool World::Exists(const std::wstring& path) {
  return files.count(FullPathName(path, currentFolder).path) != 0;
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

unsigned char* AllocateBlock(World& world, SIZE_T bytes) {
  void* pages = VirtualAlloc(nullptr, bytes > 0 ? bytes : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  unsigned char* block = static_cast<unsigned char*>(pages);
  // Not zero-filled, as with flags 0: a reader of unset bytes sees garbage, not zeros.
  for (SIZE_T index = 0; index < bytes; ++index) {
    block[index] = 0xCD;
  }
  world.blocks[reinterpret_cast<std::uintptr_t>(block)] = bytes;
  return block;
}

void PoisonBlock(World& world, void* block) {
  const SIZE_T bytes = world.blocks[reinterpret_cast<std::uintptr_t>(block)];
  unsigned char* poisoned = static_cast<unsigned char*>(block);
  for (SIZE_T index = 0; index < bytes; ++index) {
    poisoned[index] = 0xFE;
  }
  DWORD previous = 0;
  VirtualProtect(block, bytes > 0 ? bytes : 1, PAGE_NOACCESS, &previous);
}

bool UsedAfterFree(World& world, const void* memory, const wchar_t* operation) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(memory);
  for (const auto& block : world.blocks) {
    const bool inside = at >= block.first && at < block.first + (block.second > 0 ? block.second : 1);
    if (inside && world.open.count(block.first) == 0) {
      world.misuse.push_back(std::wstring(operation) + L" given a heap block after it was freed");
      return true;
    }
  }
  return false;
}

World& ResetWorld() {
  World& world = TheWorld();
  for (const auto& block : world.blocks) {
    VirtualFree(reinterpret_cast<void*>(block.first), 0, MEM_RELEASE);
  }
  world = World();
  return world;
}

}  // namespace fake
