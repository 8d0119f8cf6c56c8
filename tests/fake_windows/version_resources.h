#pragma once
// Version resources of files, by path.
#include <windows.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fake {

// Where the root block's value, the fixed file information, starts in a resource: after the
// header and the key "VS_VERSION_INFO", padded to 32 bits.
constexpr size_t kRootValueOffset = 40;

struct VersionResource {
  DWORD fileVersionMs = 0;
  DWORD fileVersionLs = 0;
  // Deliberately unlike any file version in the tests, so a reader of the wrong field shows.
  DWORD productVersionMs = 0x00630063;
  DWORD productVersionLs = 0x00630063;
  // The value length the root block declares, which VerQueryValueW reports: a whole
  // VS_FIXEDFILEINFO normally, less for a damaged resource (the value is then cut to that length).
  WORD rootValueLength = sizeof(VS_FIXEDFILEINFO);
  DWORD signature = VS_FFI_SIGNATURE;

  // Damage the real reader lets through, since it follows the sizes and lengths a file declares.
  // When set, the size query answers this (a damaged resource entry can declare any size); the
  // read still copies no more than the resource holds and the caller's block takes. At least the
  // six header bytes, which VerQueryValueW reads.
  std::optional<DWORD> sizeAnswer;
};

struct VersionResources {
  // The resource of a file, by the file's path (without regard to case). The file itself must be
  // in world.files; a file without an entry here has no version resource.
  std::map<std::wstring, VersionResource> byPath;
  // When not 0: right after a size query that succeeds, HeapAlloc starts failing with this code,
  // as when memory runs out between the size query and the allocation.
  DWORD heapFailureAfterSizing = 0;
  // When set, VerQueryValueW's pointer lies this many bytes from the start of the caller's block
  // (negative: before it), wherever that is, instead of at the value.
  std::optional<std::ptrdiff_t> rootValueAt;
  // When set, the memory right past the caller's block holds a sound resource of the file, as a
  // heap may hold from an earlier read; the read itself still writes only into the block.
  bool soundResourcePastTheBlock = false;
  // Scripted failures: world.failures["GetFileVersionInfoSizeW"], ["GetFileVersionInfoW"],
  // ["VerQueryValueW"].
};

// The resource as the file holds it: a VS_VERSIONINFO whose value is the fixed file information.
std::vector<unsigned char> VersionResourceBytes(const VersionResource& resource);

}  // namespace fake
