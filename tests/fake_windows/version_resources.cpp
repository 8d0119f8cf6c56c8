// File version resources: size query, read into the caller's block, and the root block query.
#include <cstring>
#include <cwchar>

#include "fake_windows/paths.h"
#include "fake_windows/world.h"
#include "platform/platform.h"

namespace fake {

namespace {

// Header of VS_VERSIONINFO: wLength, wValueLength, wType, then the key and padding to 32 bits.
constexpr size_t kHeaderBytes = 3 * sizeof(WORD);
const wchar_t kRootKey[] = L"VS_VERSION_INFO";
constexpr size_t kValueOffset = (kHeaderBytes + sizeof(kRootKey) + 3) & ~static_cast<size_t>(3);
static_assert(kValueOffset == kRootValueOffset, "the value follows the padded key");
// The real size query asks for room beyond the raw resource, for the call's own conversions.
constexpr DWORD kSizeExtra = 0x100;

const VersionResource* FindResource(const VersionResources& resources, const std::wstring& path) {
  for (const auto& entry : resources.byPath) {
    if (EqualIgnoringCase(entry.first, path)) {
      return &entry.second;
    }
  }
  return nullptr;
}

// What a file yields to the version calls: the resource, or the error the real calls leave.
// Windows answers 1813 for a file without a version resource (Wine 1812); nothing reads it.
const VersionResource* Examine(World& world, LPCWSTR path, DWORD* error) {
  auto file = FindFile(world.files, path, world.currentFolder, error);
  if (file == world.files.end()) {
    return nullptr;
  }
  if ((file->second.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  const VersionResource* resource = FindResource(world.versionResources, file->first);
  if (resource == nullptr) {
    *error = ERROR_RESOURCE_TYPE_NOT_FOUND;
  }
  return resource;
}

}  // namespace

std::vector<unsigned char> VersionResourceBytes(const VersionResource& resource) {
  VS_FIXEDFILEINFO fixed = {};
  fixed.dwSignature = resource.signature;
  fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  fixed.dwFileVersionMS = resource.fileVersionMs;
  fixed.dwFileVersionLS = resource.fileVersionLs;
  fixed.dwProductVersionMS = resource.productVersionMs;
  fixed.dwProductVersionLS = resource.productVersionLs;
  fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
  fixed.dwFileOS = VOS_NT_WINDOWS32;
  fixed.dwFileType = VFT_APP;

  const size_t valueBytes = resource.rootValueLength < sizeof(fixed) ? resource.rootValueLength
                                                                     : sizeof(fixed);
  const size_t total = kValueOffset + ((valueBytes + 3) & ~static_cast<size_t>(3));
  std::vector<unsigned char> bytes(total, 0);
  const WORD header[3] = {static_cast<WORD>(total), resource.rootValueLength, 0};
  std::memcpy(bytes.data(), header, kHeaderBytes);
  std::memcpy(bytes.data() + kHeaderBytes, kRootKey, sizeof(kRootKey));
  std::memcpy(bytes.data() + kValueOffset, &fixed, valueBytes);
  return bytes;
}

}  // namespace fake

namespace platform {

using fake::TheWorld;

DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) {
  fake::World& world = TheWorld();
  world.Record(std::wstring(L"GetFileVersionInfoSizeW ") + path + L" handle=" +
               (handle != nullptr ? std::to_wstring(*handle) : L"(none)"));
  if (handle != nullptr) {
    *handle = 0;
  }
  if (world.Failure("GetFileVersionInfoSizeW")) {
    return 0;
  }
  DWORD error = ERROR_SUCCESS;
  const fake::VersionResource* resource = fake::Examine(world, path, &error);
  if (resource == nullptr) {
    world.lastError = error;
    return 0;
  }
  if (world.versionResources.heapFailureAfterSizing != 0) {
    world.failures["HeapAlloc"] = world.versionResources.heapFailureAfterSizing;
  }
  world.Succeeded();
  if (resource->sizeAnswer.has_value()) {
    return *resource->sizeAnswer;
  }
  return static_cast<DWORD>(fake::VersionResourceBytes(*resource).size()) + fake::kSizeExtra;
}

// Copies as much of the resource as the block takes; the rest of the block is left as it was.
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD bytes, LPVOID block) {
  fake::World& world = TheWorld();
  world.Record(std::wstring(L"GetFileVersionInfoW ") + path + L" handle=" +
               std::to_wstring(handle) + L" bytes=" + std::to_wstring(bytes) + L" into " +
               (world.IsOpen(L"heap", reinterpret_cast<std::uintptr_t>(block)) ? L"heap block"
                                                                               : L"other memory"));
  if (block == nullptr || fake::UsedAfterFree(world, block, L"GetFileVersionInfoW")) {
    world.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (world.Failure("GetFileVersionInfoW")) {
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  const fake::VersionResource* resource = fake::Examine(world, path, &error);
  if (resource == nullptr) {
    world.lastError = error;
    return FALSE;
  }
  const std::vector<unsigned char> resourceBytes = fake::VersionResourceBytes(*resource);
  const size_t copied = resourceBytes.size() < bytes ? resourceBytes.size() : bytes;
  std::memcpy(block, resourceBytes.data(), copied);
  if (world.versionResources.soundResourcePastTheBlock) {
    // Only as far as the block's pages reach, which the test's small blocks leave room for.
    MEMORY_BASIC_INFORMATION pages = {};
    VirtualQuery(block, &pages, sizeof(pages));
    unsigned char* past = static_cast<unsigned char*>(block) + bytes;
    const size_t room = static_cast<unsigned char*>(pages.BaseAddress) + pages.RegionSize - past;
    std::memcpy(past, resourceBytes.data(), resourceBytes.size() < room ? resourceBytes.size() : room);
  }
  world.Succeeded();
  return TRUE;
}

// Reads the root block from the caller's block itself: the pointer points into that block, at the
// value (or where rootValueAt scripts it), and the length is the value length the resource
// declares, whole or not. Like the real reader, it does not check the pointer against any size.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT valueLength) {
  fake::World& world = TheWorld();
  world.Record(std::wstring(L"VerQueryValueW ") + (subBlock != nullptr ? subBlock : L"(none)") +
               L" in " +
               (world.IsOpen(L"heap", reinterpret_cast<std::uintptr_t>(block)) ? L"heap block"
                                                                               : L"other memory"));
  if (block == nullptr || subBlock == nullptr || value == nullptr ||
      fake::UsedAfterFree(world, block, L"VerQueryValueW")) {
    world.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (world.Failure("VerQueryValueW")) {
    return FALSE;
  }
  if (std::wcscmp(subBlock, L"\\") != 0) {
    world.lastError = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return FALSE;
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(block);
  WORD header[3] = {0, 0, 0};
  std::memcpy(header, bytes, fake::kHeaderBytes);
  const std::ptrdiff_t valueAt = world.versionResources.rootValueAt.has_value()
                                     ? *world.versionResources.rootValueAt
                                     : static_cast<std::ptrdiff_t>(fake::kValueOffset);
  *value = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(bytes) + valueAt);
  if (valueLength != nullptr) {
    *valueLength = header[1];
  }
  world.Succeeded();
  return TRUE;
}

}  // namespace platform
