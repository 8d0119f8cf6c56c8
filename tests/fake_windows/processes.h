#pragma once
// Processes started by the code under test and how they end.
namespace fake {
struct Processes {};
}  // namespace fake
