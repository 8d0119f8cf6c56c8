// Files and folders, renames, and the temporary folder.
#include "fake_windows/paths.h"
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
  DWORD error = ERROR_SUCCESS;
  auto found = fake::FindFile(world.files, path, world.currentFolder, &error);
  if (found == world.files.end()) {
    world.lastError = error;
    return INVALID_FILE_ATTRIBUTES;
  }
  world.Succeeded();
  return found->second.attributes;
}

// A folder moves with everything below it. Replacing is refused for a folder on either side and
// for a read-only file.
BOOL MoveFileExW(LPCWSTR existingPath, LPCWSTR newPath, DWORD flags) {
  fake::World& world = TheWorld();
  world.Record(std::wstring(L"MoveFileExW ") + existingPath + L" -> " + newPath + L" flags=" +
               std::to_wstring(flags));
  if (world.Failure("MoveFileExW")) {
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  auto source = fake::FindFile(world.files, existingPath, world.currentFolder, &error);
  if (source == world.files.end()) {
    world.lastError = error;
    return FALSE;
  }
  const std::wstring sourcePath = source->first;
  // A rename opens its source for DELETE.
  const DWORD sharing = fake::SharingCheck(world, sourcePath, DELETE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (sharing != ERROR_SUCCESS) {
    world.lastError = sharing;
    return FALSE;
  }
  const std::wstring targetPath = fake::FullPathName(newPath, world.currentFolder).path;
  const bool sourceIsFolder = (source->second.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  auto target = fake::FindFile(world.files, newPath, world.currentFolder, &error);
  if (target == world.files.end() && error != ERROR_FILE_NOT_FOUND) {
    world.lastError = error;
    return FALSE;
  }
  if (target != world.files.end()) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
      world.lastError = ERROR_ALREADY_EXISTS;
      return FALSE;
    }
    if ((target->second.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
        sourceIsFolder) {
      world.lastError = ERROR_ACCESS_DENIED;
      return FALSE;
    }
    world.files.erase(target);
  }
  fake::FileTable moved;
  const std::wstring below = sourcePath + L"\\";
  for (auto entry = world.files.begin(); entry != world.files.end();) {
    if (fake::EqualIgnoringCase(entry->first, sourcePath)) {
      moved[targetPath] = entry->second;
    } else if (sourceIsFolder && entry->first.size() > below.size() &&
               fake::EqualIgnoringCase(entry->first.substr(0, below.size()), below)) {
      moved[targetPath + entry->first.substr(sourcePath.size())] = entry->second;
    } else {
      ++entry;
      continue;
    }
    entry = world.files.erase(entry);
  }
  world.files.insert(moved.begin(), moved.end());
  world.Succeeded();
  return TRUE;
}

// The folder always ends in a backslash. Answers the length without terminator, or, when the
// buffer is too small, the length it needs with the terminator; what the buffer then holds is
// undefined, and the fake leaves it neither empty nor terminated.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  fake::World& world = TheWorld();
  world.Record(L"GetTempPathW " + std::to_wstring(bufferLength));
  if (world.Failure("GetTempPathW")) {
    return 0;
  }
  std::wstring folder = world.tempPath;
  if (folder.empty() || folder.back() != L'\\') {
    folder += L'\\';
  }
  const DWORD length = static_cast<DWORD>(folder.size());
  world.Succeeded();
  if (length + 1 > bufferLength) {
    for (DWORD index = 0; buffer != nullptr && index < bufferLength; ++index) {
      buffer[index] = L'?';
    }
    return length + 1;
  }
  folder.copy(buffer, length);
  buffer[length] = L'\0';
  return length;
}

}  // namespace platform
