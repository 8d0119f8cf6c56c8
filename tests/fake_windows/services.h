#pragma once
// The Service Control Manager: registered services and their configured command lines.
namespace fake {
struct Services {};
}  // namespace fake
