#pragma once
// Lines that must reach the installer log exactly as LogInfo was given them, though the engine
// reads every line as a template. Run through the scripted engine (unit) and the real one (e2e).
#include <string>
#include <vector>

#include "foundation/session.h"

namespace log_lines {

static_assert(kLongestLogLine * 4 == 3068, "the escape buffer holds 3068 units and the terminator");

// The longest line the library logs, of the characters the engine reads as a template only.
inline std::wstring LongestOf(const std::wstring& characters) {
  std::wstring line;
  for (size_t index = 0; index < kLongestLogLine; ++index) {
    line.push_back(characters[index % characters.size()]);
  }
  return line;
}

inline std::vector<std::wstring> Table() {
  return {
      L"[ProductCode]",
      L"[1]",
      L"[~]",
      L"before [~] after",
      L"[%PATH]",
      L"[\\[]",
      L"[\\]]",
      L"[#File]",
      L"[$Comp]",
      L"[!File]",
      L"{x}",
      L"{a[1]b}",
      L"{{x}}",
      L"[[a]]",
      L"[]",
      L"[",
      L"]",
      L"{",
      L"}",
      L"%s",
      L"%%",
      L"look in %TEMP%\\{ProductCode} and [ProductName]",
      L"{12345678-1234-1234-1234-123456789ABC}",
      L"C:\\Corvane\\a\\b\\",
      L"VerifyCorvaneMinVersion: image path: \"C:\\[ProductCode]\\a[1]b\\Corvane.Host.exe\" -run",
      L"Install directory: C:\\[%PATH]\\[~]\\x",
      LongestOf(L"[]"),
      LongestOf(L"[]{}"),
      // Right after the longest lines, where a buffer left as the last line filled it would show.
      L"",
      // The longest plain line the escape buffer holds: room for kLongestLogLine escapes of four.
      std::wstring(3068, L'p'),
  };
}

}  // namespace log_lines
