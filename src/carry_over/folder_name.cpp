#include "carry_over/folder_name.h"

#include <wchar.h>

namespace {

size_t LengthWithoutTrailingBackslashes(const WCHAR* folder) {
  size_t length = wcslen(folder);
  while (length > 0 && folder[length - 1] == L'\\') {
    --length;
  }
  return length;
}

}  // namespace

bool IsSameFolder(const WCHAR* first, const WCHAR* second) {
  const size_t length = LengthWithoutTrailingBackslashes(first);
  return length == LengthWithoutTrailingBackslashes(second) &&
         _wcsnicmp(first, second, length) == 0;
}
