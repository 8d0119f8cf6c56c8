#pragma once
// Version resources of files, by path.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace fake {

struct VersionResource {
  DWORD fileVersionMs = 0;
  DWORD fileVersionLs = 0;
  // Deliberately unlike any file version in the tests, so a reader of the wrong field shows.
  DWORD productVersionMs = 0x00630063;
  DWORD productVersionLs = 0x00630063;
  // The value length the root block declares, which VerQueryValueW reports: a whole
  // VS_FIXEDFILEINFO normally, less for a damaged resource (the value is then cut to that length).
  WORD rootValueLength = sizeof(VS_FIXEDFILEINFO);
};

struct VersionResources {
  // The resource of a file, by the file's path (without regard to case). The file itself must be
  // in world.files; a file without an entry here has no version resource.
  std::map<std::wstring, VersionResource> byPath;
  // When not 0: right after a size query that succeeds, HeapAlloc starts failing with this code,
  // as when memory runs out between the size query and the allocation.
  DWORD heapFailureAfterSizing = 0;
  // Scripted failures: world.failures["GetFileVersionInfoSizeW"], ["GetFileVersionInfoW"],
  // ["VerQueryValueW"].
};

// The resource as the file holds it: a VS_VERSIONINFO whose value is the fixed file information.
std::vector<unsigned char> VersionResourceBytes(const VersionResource& resource);

}  // namespace fake
