#include "checker/checker_locator.h"

#include <wchar.h>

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
const WCHAR* const kFolderProperties[] = {L"SOURCEDIR", L"OriginalDatabase"};

// Only a file will do: a folder of the checker's name is passed over.
bool IsExistingFile(const WCHAR* path) {
  const DWORD attributes = platform::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A candidate wins when it is an existing file and fits the result buffer whole.
bool Accept(const WCHAR* candidate, WCHAR* checkerPath) {
  return IsExistingFile(candidate) &&
         SUCCEEDED(CopyBounded(checkerPath, kCheckerPathCapacity, candidate));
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

bool SearchProductCodeFolder(MSIHANDLE session, WCHAR* checkerPath) {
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
  return Accept(candidate, checkerPath);
}

bool SearchFolderProperty(MSIHANDLE session, const WCHAR* propertyName, WCHAR* checkerPath) {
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
  return Accept(candidate, checkerPath);
}

}  // namespace

bool SearchPrereqLists(MSIHANDLE session, WCHAR* checkerPath) {
  WCHAR files[kPrereqFilesCapacity] = {};
  if (IsPresent(ReadProperty(session, L"AI_PREREQFILES", files, kPrereqFilesCapacity), files)) {
    // The split cuts its text in place, so it works on a copy.
    WCHAR tokens[kPrereqFilesCapacity] = {};
    if (SUCCEEDED(CopyBounded(tokens, kPrereqFilesCapacity, files))) {
      WCHAR* context = nullptr;
      for (WCHAR* token = wcstok_s(tokens, L"|", &context); token != nullptr;
           token = wcstok_s(nullptr, L"|", &context)) {
        // A token too long for the result buffer fails the copy and is passed over too.
        if (wcsstr(token, kCheckerFileName) != nullptr && Accept(token, checkerPath)) {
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
  return Accept(candidate, checkerPath);
}

bool LocateChecker(MSIHANDLE session, WCHAR* checkerPath) {
  WCHAR direct[kPropertyPathCapacity] = {};
  // Any existing file is taken, whatever its name.
  if (IsPresent(ReadProperty(session, L"AI_DBVETTER.EXE", direct, kPropertyPathCapacity), direct) &&
      Accept(direct, checkerPath)) {
    return true;
  }
  if (SearchPrereqLists(session, checkerPath)) {
    return true;
  }
  if (SearchProductCodeFolder(session, checkerPath)) {
    return true;
  }
  for (const WCHAR* propertyName : kFolderProperties) {
    if (SearchFolderProperty(session, propertyName, checkerPath)) {
      return true;
    }
  }
  return false;
}
