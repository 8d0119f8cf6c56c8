#include "checker/checker_hold.h"

#include <wchar.h>

#include "checker/checker_trust.h"
#include "foundation/bounded_text.h"
#include "foundation/session.h"
#include "platform/platform.h"

namespace {

// The folder: listed and read, never written through this handle. Others may still create files
// in it (the DACL decides that) but not rename or delete it while it is held.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | READ_CONTROL | FILE_READ_ATTRIBUTES;
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kFolderFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
// The file: read data, because a handle without data access does not enforce its share mode.
constexpr DWORD kFileAccess = GENERIC_READ;
constexpr DWORD kFileShare = FILE_SHARE_READ;
constexpr DWORD kFileFlags = FILE_FLAG_OPEN_REPARSE_POINT;
// The parent is only asked where it really is, so links above the folder (an 8.3 TEMP, a
// redirected profile) do not count against the checker.
constexpr DWORD kParentShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

constexpr size_t kNameCapacity = 520;
// Real paths come as \\?\ names, and short names in the candidate grow into long ones.
constexpr DWORD kRealPathCapacity = 1024;
constexpr size_t kQuotedCandidateLength = 400;
constexpr size_t kTrustLineCapacity = kLongestLogLine + 1;
static_assert(sizeof(L"RunDbvetterLaunch: place 4  would not pass the trust check: ") / sizeof(WCHAR) +
                      kQuotedCandidateLength + kTrustReasonCapacity <=
                  kTrustLineCapacity,
              "a trust line carries its cut path and its reason whole");

// The candidate taken apart: its folder, its own name, and the folder's parent with the folder's
// name in it, when the folder has a parent to compare with.
struct CandidateNames {
  WCHAR folder[kNameCapacity];
  const WCHAR* fileName;
  WCHAR parent[kNameCapacity];
  const WCHAR* folderName;
  bool parentKnown;
};

bool IsSeparator(WCHAR character) {
  return character == L'\\' || character == L'/';
}

const WCHAR* LastSeparator(const WCHAR* text) {
  const WCHAR* last = nullptr;
  for (const WCHAR* cursor = text; *cursor != L'\0'; ++cursor) {
    if (IsSeparator(*cursor)) {
      last = cursor;
    }
  }
  return last;
}

// A drive, a root, or a share: nothing above it says where it really is.
bool IsRootLike(const WCHAR* folder) {
  const size_t length = wcslen(folder);
  if (length == 0 || folder[length - 1] == L':' || IsSeparator(folder[length - 1])) {
    return true;
  }
  if (length > 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
    size_t separators = 0;
    for (size_t index = 2; index < length; ++index) {
      separators += IsSeparator(folder[index]) ? 1 : 0;
    }
    return separators <= 1;
  }
  return false;
}

bool SplitCandidate(const WCHAR* candidate, CandidateNames* names) {
  const WCHAR* separator = LastSeparator(candidate);
  names->parentKnown = false;
  names->folderName = nullptr;
  if (separator == nullptr) {
    // A name relative to the current folder, which is opened as it is.
    names->fileName = candidate;
    return SUCCEEDED(CopyBounded(names->folder, kNameCapacity, L"."));
  }
  names->fileName = separator + 1;
  const size_t folderLength = static_cast<size_t>(separator - candidate);
  if (FAILED(CopyBounded(names->folder, kNameCapacity, candidate, folderLength))) {
    return false;
  }
  if (IsRootLike(names->folder)) {
    // A root keeps its separator: "E:" alone would be the current folder of drive E.
    return SUCCEEDED(CopyBounded(names->folder, kNameCapacity, candidate, folderLength + 1));
  }
  const WCHAR* folderSeparator = LastSeparator(names->folder);
  if (folderSeparator == nullptr) {
    return true;
  }
  const size_t parentLength = static_cast<size_t>(folderSeparator - names->folder);
  names->folderName = folderSeparator + 1;
  if (FAILED(CopyBounded(names->parent, kNameCapacity, names->folder, parentLength))) {
    return false;
  }
  if (IsRootLike(names->parent)) {
    CopyBounded(names->parent, kNameCapacity, names->folder, parentLength + 1);
  }
  names->parentKnown = true;
  return true;
}

bool Refuse(WCHAR* reason, const WCHAR* what, DWORD error) {
  FormatBounded(reason, kTrustReasonCapacity, L"%s not readable err=%lu", what, error);
  return false;
}

bool ReadRealPath(HANDLE handle, WCHAR* realPath) {
  const DWORD length = platform::GetFinalPathNameByHandleW(handle, realPath, kRealPathCapacity,
                                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return length > 0 && length < kRealPathCapacity;
}

bool ReadParentRealPath(const WCHAR* parent, WCHAR* realPath, DWORD* error) {
  const HANDLE handle = platform::CreateFileW(parent, FILE_READ_ATTRIBUTES, kParentShare, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = platform::GetLastError();
    return false;
  }
  const bool read = ReadRealPath(handle, realPath);
  *error = read ? ERROR_SUCCESS : platform::GetLastError();
  platform::CloseHandle(handle);
  return read;
}

// Whether the real path is the real folder plus one name, compared as file names are.
bool IsJoined(const WCHAR* realPath, const WCHAR* realFolder, const WCHAR* name) {
  WCHAR expected[kRealPathCapacity] = {};
  const size_t folderLength = wcslen(realFolder);
  const bool endsInSeparator = folderLength > 0 && realFolder[folderLength - 1] == L'\\';
  if (FAILED(FormatBounded(expected, kRealPathCapacity, endsInSeparator ? L"%s%s" : L"%s\\%s",
                           realFolder, name))) {
    return false;
  }
  return _wcsicmp(realPath, expected) == 0;
}

// A share's SIDs are the file server's. A mapped drive resolves to a UNC real path or reports
// itself as remote.
bool IsRemote(const WCHAR* realFolder) {
  if (_wcsnicmp(realFolder, L"\\\\?\\UNC\\", 8) == 0) {
    return true;
  }
  if (wcslen(realFolder) < 6 || realFolder[5] != L':') {
    return false;
  }
  const WCHAR root[] = {realFolder[4], L':', L'\\', L'\0'};
  return platform::GetDriveTypeW(root) == DRIVE_REMOTE;
}

// The user the action runs as: the thread's token when it impersonates, the process's otherwise.
// The SID is left inside the caller's buffer.
bool ReadActionUser(DWORD_PTR* buffer, DWORD bytes, PSID* user, DWORD* error) {
  HANDLE token = nullptr;
  if (!platform::OpenThreadToken(platform::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    *error = platform::GetLastError();
    if (*error != ERROR_NO_TOKEN) {
      return false;
    }
    if (!platform::OpenProcessToken(platform::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      *error = platform::GetLastError();
      return false;
    }
  }
  DWORD returned = 0;
  const BOOL read = platform::GetTokenInformation(token, TokenUser, buffer, bytes, &returned);
  *error = read ? ERROR_SUCCESS : platform::GetLastError();
  platform::CloseHandle(token);
  if (!read) {
    return false;
  }
  *user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  return true;
}

// Everything through the held handles; the descriptors are freed before the caller closes them.
bool JudgeHeld(const CandidateNames& names, const HeldChecker& held, WCHAR* reason) {
  BY_HANDLE_FILE_INFORMATION folderInformation = {};
  BY_HANDLE_FILE_INFORMATION fileInformation = {};
  if (!platform::GetFileInformationByHandle(held.folder, &folderInformation)) {
    return Refuse(reason, L"folder attributes", platform::GetLastError());
  }
  if (!platform::GetFileInformationByHandle(held.file, &fileInformation)) {
    return Refuse(reason, L"file attributes", platform::GetLastError());
  }
  WCHAR realFolder[kRealPathCapacity] = {};
  WCHAR realFile[kRealPathCapacity] = {};
  if (!ReadRealPath(held.folder, realFolder)) {
    return Refuse(reason, L"folder real path", platform::GetLastError());
  }
  if (!ReadRealPath(held.file, realFile)) {
    return Refuse(reason, L"file real path", platform::GetLastError());
  }
  bool folderAsNamed = true;
  if (names.parentKnown) {
    WCHAR realParent[kRealPathCapacity] = {};
    DWORD error = ERROR_SUCCESS;
    if (!ReadParentRealPath(names.parent, realParent, &error)) {
      return Refuse(reason, L"parent real path", error);
    }
    folderAsNamed = IsJoined(realFolder, realParent, names.folderName);
  }
  DWORD volumeFlags = 0;
  if (!platform::GetVolumeInformationByHandleW(held.folder, nullptr, 0, nullptr, nullptr,
                                               &volumeFlags, nullptr, 0)) {
    return Refuse(reason, L"volume", platform::GetLastError());
  }
  DWORD_PTR userBuffer[(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE) / sizeof(DWORD_PTR) + 1] = {};
  PSID actionUser = nullptr;
  DWORD error = ERROR_SUCCESS;
  if (!ReadActionUser(userBuffer, sizeof(userBuffer), &actionUser, &error)) {
    return Refuse(reason, L"token", error);
  }

  const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR folderDescriptor = nullptr;
  PSECURITY_DESCRIPTOR fileDescriptor = nullptr;
  CheckerFacts facts = {};
  error = platform::GetSecurityInfo(held.folder, SE_FILE_OBJECT, wanted, &facts.folder.owner,
                                    nullptr, &facts.folder.dacl, nullptr, &folderDescriptor);
  if (error != ERROR_SUCCESS) {
    return Refuse(reason, L"folder security", error);
  }
  error = platform::GetSecurityInfo(held.file, SE_FILE_OBJECT, wanted, &facts.file.owner, nullptr,
                                    &facts.file.dacl, nullptr, &fileDescriptor);
  if (error != ERROR_SUCCESS) {
    platform::LocalFree(folderDescriptor);
    return Refuse(reason, L"file security", error);
  }
  facts.folder.attributes = folderInformation.dwFileAttributes;
  facts.folder.resolvesAsNamed = folderAsNamed;
  facts.folder.realPath = realFolder;
  facts.file.attributes = fileInformation.dwFileAttributes;
  facts.file.resolvesAsNamed = IsJoined(realFile, realFolder, names.fileName);
  facts.file.realPath = realFile;
  facts.remote = IsRemote(realFolder);
  facts.volumeFlags = volumeFlags;
  facts.actionUser = actionUser;
  const bool trusted = JudgeChecker(facts, reason);
  // Nothing to do about a block that will not go.
  platform::LocalFree(fileDescriptor);
  platform::LocalFree(folderDescriptor);
  return trusted;
}

bool OpenAndJudge(const WCHAR* candidate, HeldChecker* held, WCHAR* reason) {
  CandidateNames names = {};
  if (!SplitCandidate(candidate, &names)) {
    CopyBounded(reason, kTrustReasonCapacity, L"folder name does not fit");
    return false;
  }
  const HANDLE folder = platform::CreateFileW(names.folder, kFolderAccess, kFolderShare, nullptr,
                                              OPEN_EXISTING, kFolderFlags, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    FormatBounded(reason, kTrustReasonCapacity, L"folder not opened err=%lu",
                  platform::GetLastError());
    return false;
  }
  held->folder = folder;
  const HANDLE file = platform::CreateFileW(candidate, kFileAccess, kFileShare, nullptr,
                                            OPEN_EXISTING, kFileFlags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    FormatBounded(reason, kTrustReasonCapacity, L"file not opened err=%lu",
                  platform::GetLastError());
    return false;
  }
  held->file = file;
  return JudgeHeld(names, *held, reason);
}

}  // namespace

bool HoldChecker(MSIHANDLE session, unsigned place, const WCHAR* candidate, HeldChecker* held) {
  *held = kNothingHeld;
  WCHAR reason[kTrustReasonCapacity] = {};
  if (OpenAndJudge(candidate, held, reason)) {
    return true;
  }
  const bool passedOver = place >= kFirstImplicitPlace;
  if (passedOver) {
    ReleaseChecker(held);
  }
  WCHAR quoted[kQuotedCandidateLength + 1] = {};
  CopyBounded(quoted, kQuotedCandidateLength + 1, candidate, kQuotedCandidateLength);
  WCHAR line[kTrustLineCapacity] = {};
  FormatBounded(line, kTrustLineCapacity,
                passedOver ? L"RunDbvetterLaunch: passed over place %u %s: %s"
                           : L"RunDbvetterLaunch: place %u %s would not pass the trust check: %s",
                place, quoted, reason);
  LogInfo(session, line);
  return !passedOver;
}

void ReleaseChecker(HeldChecker* held) {
  // Nothing is left to do with a handle that will not close.
  if (held->file != nullptr) {
    platform::CloseHandle(held->file);
  }
  if (held->folder != nullptr) {
    platform::CloseHandle(held->folder);
  }
  *held = kNothingHeld;
}
