#pragma once
// Every informational line the installer engine emits in this process, captured through its
// external UI handler while a capture is active.
#include <string>
#include <vector>

namespace e2e {

// Lines go into the given list until EndCapture. One capture at a time.
void BeginCapture(std::vector<std::wstring>* lines);
void EndCapture();

// The engine's framing of an action in the log: "Action start H:MM:SS: NAME." and
// "Action ended H:MM:SS: NAME. Return value N.", and its "=== Logging ..." lines.
bool IsEngineFramingLine(const std::wstring& line);

}  // namespace e2e
