#include "checker/checker_locator.h"

#include <wchar.h>

#include "checker/checker_hold.h"
#include "foundation/bounded_text.h"
#include "foundation/session.h"
#include "platform/platform.h"

namespace {

constexpr size_t kPropertyPathCapacity = 520;
constexpr size_t kPrereqFilesCapacity = 4096;
constexpr size_t kProductCodeCapacity = 48;
constexpr DWORD kTempPathCapacity = 260;
constexpr size_t kCandidateCapacity = 520;

// Names and lists of the package are compared with case.
const WCHAR kCheckerFileName[] = L"Dbvetter.exe";

// Only a file will do: a folder of the checker's name is passed over.
bool IsExistingFile(const WCHAR* path) {
  const DWORD attributes = platform::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The places in their order, as the trust check and its lines number them.
constexpr unsigned kDirectPlace = 1;
constexpr unsigned kPrereqFilesPlace = 2;
constexpr unsigned kPrereqDirsPlace = 3;
constexpr unsigned kProductCodePlace = 4;
constexpr unsigned kSourceDirPlace = 5;
constexpr unsigned kOriginalDatabasePlace = 6;

// A candidate wins when it is an existing file, fits the result buffer whole, and passes the
// trust check of its place, which leaves it held.
bool Accept(MSIHANDLE session, unsigned place, const WCHAR* candidate, WCHAR* checkerPath,
            HeldChecker* held) {
  return IsExistingFile(candidate) &&
         SUCCEEDED(CopyBounded(checkerPath, kCheckerPathCapacity, candidate)) &&
         HoldChecker(session, place, candidate, held);
}

// The package's path gives its folder (a backslash counts before any forward slash); any other
// folder property only loses its trailing separators.
void TakeFolder(const WCHAR* propertyName, WCHAR* folder) {
  if (wcscmp(propertyName, L"OriginalDatabase") == 0) {
    WCHAR* lastSeparator = wcsrchr(folder, L'\\');
    if (lastSeparator == nullptr) {
      lastSeparator = wcsrchr(folder, L'/');
    }
    if (lastSeparator != nullptr) {
      *lastSeparator = L'\0';
    }
    return;
  }
  size_t length = wcslen(folder);
  while (length > 0 && (folder[length - 1] == L'\\' || folder[length - 1] == L'/')) {
    --length;
    folder[length] = L'\0';
  }
}

bool SearchProductCodeFolder(MSIHANDLE session, WCHAR* checkerPath, HeldChecker* held) {
  WCHAR productCode[kProductCodeCapacity] = {};
  if (!IsPresent(ReadProperty(session, L"ProductCode", productCode, kProductCodeCapacity),
                 productCode)) {
    return false;
  }
  WCHAR tempPath[kTempPathCapacity] = {};
  const DWORD tempLength = platform::GetTempPathW(kTempPathCapacity, tempPath);
  // 0 is a failure and anything from the capacity up a path that did not fit.
  if (tempLength == 0 || tempLength >= kTempPathCapacity) {
    return false;
  }
  WCHAR candidate[kCandidateCapacity] = {};
  // The temporary folder already ends in a backslash.
  if (FAILED(FormatBounded(candidate, kCandidateCapacity, L"%s%s\\Dbvetter.exe", tempPath,
                           productCode))) {
    return false;
  }
  return Accept(session, kProductCodePlace, candidate, checkerPath, held);
}

bool SearchFolderProperty(MSIHANDLE session, unsigned place, const WCHAR* propertyName,
                          WCHAR* checkerPath, HeldChecker* held) {
  WCHAR value[kPropertyPathCapacity] = {};
  if (!IsPresent(ReadProperty(session, propertyName, value, kPropertyPathCapacity), value)) {
    return false;
  }
  WCHAR folder[kPropertyPathCapacity] = {};
  if (FAILED(CopyBounded(folder, kPropertyPathCapacity, value))) {
    return false;
  }
  TakeFolder(propertyName, folder);
  if (folder[0] == L'\0') {
    return false;
  }
  WCHAR candidate[kCandidateCapacity] = {};
  if (FAILED(FormatBounded(candidate, kCandidateCapacity, L"%s\\Dbvetter.exe", folder))) {
    return false;
  }
  return Accept(session, place, candidate, checkerPath, held);
}

}  // namespace

bool SearchPrereqLists(MSIHANDLE session, WCHAR* checkerPath, HeldChecker* held) {
  WCHAR files[kPrereqFilesCapacity] = {};
  if (IsPresent(ReadProperty(session, L"AI_PREREQFILES", files, kPrereqFilesCapacity), files)) {
    // The split cuts its text in place, so it works on a copy.
    WCHAR tokens[kPrereqFilesCapacity] = {};
    if (SUCCEEDED(CopyBounded(tokens, kPrereqFilesCapacity, files))) {
      WCHAR* context = nullptr;
      for (WCHAR* token = wcstok_s(tokens, L"|", &context); token != nullptr;
           token = wcstok_s(nullptr, L"|", &context)) {
        // A token too long for the result buffer fails the copy and is passed over too.
        if (wcsstr(token, kCheckerFileName) != nullptr &&
            Accept(session, kPrereqFilesPlace, token, checkerPath, held)) {
          return true;
        }
      }
    }
  }

  WCHAR folder[kPropertyPathCapacity] = {};
  if (!IsPresent(ReadProperty(session, L"AI_PREREQDIRS", folder, kPropertyPathCapacity), folder)) {
    return false;
  }
  WCHAR candidate[kCandidateCapacity] = {};
  if (FAILED(FormatBounded(candidate, kCandidateCapacity, L"%s\\Dbvetter.exe", folder))) {
    return false;
  }
  return Accept(session, kPrereqDirsPlace, candidate, checkerPath, held);
}

bool LocateChecker(MSIHANDLE session, WCHAR* checkerPath, HeldChecker* held) {
  *held = kNothingHeld;
  WCHAR direct[kPropertyPathCapacity] = {};
  // Any existing file is taken, whatever its name.
  if (IsPresent(ReadProperty(session, L"AI_DBVETTER.EXE", direct, kPropertyPathCapacity), direct) &&
      Accept(session, kDirectPlace, direct, checkerPath, held)) {
    return true;
  }
  if (SearchPrereqLists(session, checkerPath, held)) {
    return true;
  }
  if (SearchProductCodeFolder(session, checkerPath, held)) {
    return true;
  }
  if (SearchFolderProperty(session, kSourceDirPlace, L"SOURCEDIR", checkerPath, held)) {
    return true;
  }
  if (SearchFolderProperty(session, kOriginalDatabasePlace, L"OriginalDatabase", checkerPath,
                           held)) {
    return true;
  }
  return false;
}
