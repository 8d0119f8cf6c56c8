#include "version_gate/image_path.h"

#include <wchar.h>

#include "foundation/bounded_text.h"

namespace {

bool IsBlankOrTab(WCHAR character) {
  return character == L' ' || character == L'\t';
}

// The end of the first ".exe" that closes a word. An unquoted path may hold blanks
// (C:\Program Files\...), so the suffix, not the first blank, is the better boundary; a ".exe"
// inside a name (Tools.exe.d) does not end it.
const WCHAR* FindExecutableEnd(const WCHAR* text) {
  for (const WCHAR* position = text; *position != L'\0'; ++position) {
    // _wcsnicmp stops at the terminator, so fewer than four remaining characters are safe.
    if (_wcsnicmp(position, L".exe", 4) == 0) {
      const WCHAR after = position[4];
      if (after == L'\0' || IsBlankOrTab(after)) {
        return position + 4;
      }
    }
  }
  return nullptr;
}

}  // namespace

bool ParseImagePath(const WCHAR* commandLine, WCHAR* hostPath) {
  if (commandLine == nullptr || commandLine[0] == L'\0') {
    return false;
  }
  const WCHAR* start = commandLine;
  while (IsBlankOrTab(*start)) {
    ++start;
  }

  const WCHAR* pathStart = start;
  const WCHAR* pathEnd = nullptr;
  if (*start == L'"') {
    const WCHAR* closingQuote = wcschr(start + 1, L'"');
    if (closingQuote == nullptr || closingQuote == start + 1) {
      return false;
    }
    pathStart = start + 1;
    pathEnd = closingQuote;
  } else {
    pathEnd = FindExecutableEnd(start);
    if (pathEnd == nullptr) {
      // A tab does not end the path here: only the blank does.
      const WCHAR* firstBlank = wcschr(start, L' ');
      pathEnd = firstBlank != nullptr ? firstBlank : start + wcslen(start);
    }
  }

  const size_t pathLength = static_cast<size_t>(pathEnd - pathStart);
  return CopyBounded(hostPath, kHostPathCapacity, pathStart, pathLength) == S_OK;
}
