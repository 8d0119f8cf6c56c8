#pragma once
// HKEY_LOCAL_MACHINE in its two views, 64-bit and 32-bit, kept apart.
namespace fake {
struct Registry {};
}  // namespace fake
