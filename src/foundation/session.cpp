#include "foundation/session.h"

#include <wchar.h>

#include "foundation/bounded_text.h"
#include "platform/platform.h"

namespace {

// The engine reads field 0 as a template: [Name], [1], [%VAR] and [~] are replaced, and a brace
// group around them resolved or dropped; Wine's engine drops a doubled brace group even without
// brackets. Each of the four characters that open or close such a part is written as the
// engine's escape [\c], which gives back c alone, so nothing of the line is read as a template.
const WCHAR kTemplateCharacters[] = L"[]{}";
constexpr size_t kEscapeLength = 4;
constexpr size_t kEscapedLineCapacity = kLongestLogLine * kEscapeLength + 1;

// Escapes the line into the buffer. A line longer than any the library logs is cut before the
// first character whose escape no longer fits, never inside an escape.
void EscapeTemplate(const WCHAR* line, WCHAR* escaped, size_t capacity) {
  // An empty field 0 is no template to the engine, which then logs the record's fields ("1:  ")
  // in its place; [~] ends the text at once, so the line stays empty.
  if (line[0] == L'\0') {
    CopyBounded(escaped, capacity, L"[~]");
    return;
  }
  size_t length = 0;
  for (const WCHAR* cursor = line; *cursor != L'\0';) {
    size_t plain = 0;
    while (cursor[plain] != L'\0' && wcschr(kTemplateCharacters, cursor[plain]) == nullptr) {
      ++plain;
    }
    if (plain > 0) {
      if (FAILED(CopyBounded(escaped + length, capacity - length, cursor, plain))) {
        return;
      }
      length += plain;
      cursor += plain;
      continue;
    }
    const WCHAR escape[kEscapeLength + 1] = {L'[', L'\\', *cursor, L']', L'\0'};
    if (FAILED(CopyBounded(escaped + length, capacity - length, escape))) {
      escaped[length] = L'\0';
      return;
    }
    length += kEscapeLength;
    ++cursor;
  }
}

}  // namespace

void LogInfo(MSIHANDLE session, const WCHAR* line) {
  WCHAR escaped[kEscapedLineCapacity];
  EscapeTemplate(line, escaped, kEscapedLineCapacity);
  // No result is examined: with no record the installer refuses the next two calls, and the
  // line is lost without harming the action.
  const MSIHANDLE record = platform::MsiCreateRecord(1);
  platform::MsiRecordSetStringW(record, 0, escaped);
  platform::MsiProcessMessage(session, INSTALLMESSAGE_INFO, record);
  if (record != 0) {
    platform::MsiCloseHandle(record);
  }
}

UINT ReadProperty(MSIHANDLE session, const WCHAR* name, WCHAR* value, DWORD capacity) {
  for (DWORD index = 0; index < capacity; ++index) {
    value[index] = L'\0';
  }
  DWORD count = capacity;
  return platform::MsiGetPropertyW(session, name, value, &count);
}
