#pragma once
// Owners, DACLs, links and volumes of the scripted files, the tokens of the calling thread and
// process, and the file handles opened on them with their share modes.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "fake_windows/names.h"

namespace fake {

// The security of one file or folder, by its full path. What is not stated is what a file made
// by the process gets in the user's own profile: owned by the token's default owner, with full
// control for SYSTEM, Administrators and that owner.
struct ObjectSecurity {
  std::wstring owner;  // a SID string; empty: the token's default owner
  std::wstring dacl;   // the DACL in SDDL ("D:..."); empty: the default one above
  // A junction or symbolic link: a handle opened with FILE_FLAG_OPEN_REPARSE_POINT shows
  // FILE_ATTRIBUTE_REPARSE_POINT.
  bool reparsePoint = false;
  // What GetFinalPathNameByHandleW reports, without \\?\, when it is not the path itself: a short
  // name's long form, or where a followed link leads.
  std::wstring realPath;
};

// An open file handle: what it was opened on and with.
struct OpenFile {
  std::wstring path;
  DWORD access = 0;  // generic rights mapped to the file rights
  DWORD share = 0;
  bool onReparsePoint = false;
};

// An open token handle: whose token, and the access it was opened with.
struct OpenToken {
  std::wstring user;
  DWORD access = 0;
};

struct Security {
  std::wstring processUser = L"S-1-5-21-1004336348-1177238915-682003330-1001";
  // The user the thread impersonates; empty: it does not, and OpenThreadToken answers ERROR_NO_TOKEN.
  std::wstring threadUser;
  // The owner new objects get; empty: the process user, as for a user who is not an administrator.
  std::wstring defaultOwner;

  std::map<std::wstring, ObjectSecurity, CaseInsensitiveLess> objects;
  // By upper-case drive letter; DRIVE_FIXED and kLocalVolumeFlags where not stated.
  std::map<wchar_t, UINT> driveTypes;
  std::map<wchar_t, DWORD> volumeFlags;

  std::map<std::uintptr_t, OpenFile> files;  // by handle
  std::map<std::uintptr_t, OpenToken> tokens;  // by handle
};

// What an NTFS volume reports.
constexpr DWORD kLocalVolumeFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES |
                                    FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS;

struct World;

// Whether a file handle held on the path refuses what a new open asks: the access it wants and
// the sharing it grants, checked as Windows checks every open that reads, writes, executes or
// deletes. Answers ERROR_SHARING_VIOLATION or ERROR_SUCCESS. A rename opens its source for DELETE.
DWORD SharingCheck(const World& world, const std::wstring& fullPath, DWORD access, DWORD share);

// The file rights a generic right stands for.
DWORD MapGenericFileRights(DWORD access);

}  // namespace fake
