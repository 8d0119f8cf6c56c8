#pragma once
// Top-level windows, the foreground window, the calling thread, and the boxes shown.
namespace fake {
struct Desktop {};
}  // namespace fake
