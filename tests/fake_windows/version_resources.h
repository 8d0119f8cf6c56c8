#pragma once
// Version resources of files, by path.
namespace fake {
struct VersionResources {};
}  // namespace fake
