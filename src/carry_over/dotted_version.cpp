#include "carry_over/dotted_version.h"

#include <stdio.h>

namespace {

#if defined(__MINGW32__)
// In C++ mingw-w64 binds swscanf to its own C99 scanf, which would be linked into the DLL and
// treble its size; the system C runtime's reads these four numbers the same way.
#define ScanText __ms_swscanf
#else
#define ScanText swscanf
#endif

struct VersionNumbers {
  int part[4];
};

VersionNumbers ReadVersion(const WCHAR* text) {
  VersionNumbers numbers = {{0, 0, 0, 0}};
  // The scan stops at the first character that does not fit, leaving the later parts at 0; how
  // many parts matched is of no interest.
  // MSVC deprecates swscanf (C4996); for four %d fields it reads exactly as swscanf_s would.
#ifdef _MSC_VER
#pragma warning(push)
#pragma warning(disable : 4996)
#endif
  ScanText(text, L"%d.%d.%d.%d", &numbers.part[0], &numbers.part[1], &numbers.part[2],
           &numbers.part[3]);
#ifdef _MSC_VER
#pragma warning(pop)
#endif
  return numbers;
}

}  // namespace

int CompareDottedVersions(const WCHAR* first, const WCHAR* second) {
  if (first[0] == L'\0') {
    return -1;
  }
  if (second[0] == L'\0') {
    return 1;
  }
  const VersionNumbers firstNumbers = ReadVersion(first);
  const VersionNumbers secondNumbers = ReadVersion(second);
  for (int index = 0; index < 4; ++index) {
    if (firstNumbers.part[index] > secondNumbers.part[index]) {
      return 1;
    }
    if (firstNumbers.part[index] < secondNumbers.part[index]) {
      return -1;
    }
  }
  return 0;
}
