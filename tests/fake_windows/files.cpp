// Files and folders, renames, and the temporary folder.
#include "fake_windows/world.h"
#include "platform/platform.h"

namespace platform {

using fake::TheWorld;

DWORD GetFileAttributesW(LPCWSTR path) {
  fake::World& world = TheWorld();
  world.Record(std::wstring(L"GetFileAttributesW ") + path);
  if (world.Failure("GetFileAttributesW")) {
    return INVALID_FILE_ATTRIBUTES;
  }
  auto found = world.files.find(path);
  if (found == world.files.end()) {
    world.lastError = ERROR_FILE_NOT_FOUND;
    return INVALID_FILE_ATTRIBUTES;
  }
  return found->second.attributes;
}

BOOL MoveFileExW(LPCWSTR existingPath, LPCWSTR newPath, DWORD flags) {
  fake::World& world = TheWorld();
  world.Record(std::wstring(L"MoveFileExW ") + existingPath + L" -> " + newPath + L" flags=" +
               std::to_wstring(flags));
  if (world.Failure("MoveFileExW")) {
    return FALSE;
  }
  auto source = world.files.find(existingPath);
  if (source == world.files.end()) {
    world.lastError = ERROR_FILE_NOT_FOUND;
    return FALSE;
  }
  auto target = world.files.find(newPath);
  if (target != world.files.end()) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
      world.lastError = ERROR_ALREADY_EXISTS;
      return FALSE;
    }
    // Neither a folder nor anything onto a folder is replaced.
    if ((target->second.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (source->second.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      world.lastError = ERROR_ACCESS_DENIED;
      return FALSE;
    }
    world.files.erase(target);
  }
  fake::FileNode moved = source->second;
  world.files.erase(source);
  world.files[newPath] = moved;
  return TRUE;
}

// Answers the length without terminator, or, when the buffer is too small, the length it needs
// with the terminator, writing nothing.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  fake::World& world = TheWorld();
  world.Record(L"GetTempPathW " + std::to_wstring(bufferLength));
  if (world.Failure("GetTempPathW")) {
    return 0;
  }
  const DWORD length = static_cast<DWORD>(world.tempPath.size());
  if (length + 1 > bufferLength) {
    return length + 1;
  }
  world.tempPath.copy(buffer, length);
  buffer[length] = L'\0';
  return length;
}

}  // namespace platform
