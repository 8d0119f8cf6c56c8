// CreateFileW with its share modes, and what a handle tells of its file: attributes, real path,
// volume, drive. The trust check of the checker opens, reads and holds the checker through these.
#include <string>
#include <vector>

#include "platform/contract.h"
#include "platform/held_file.h"
#include "platform/platform.h"

namespace {

using contract::Agreed;
using contract::Answer;
using contract::Expected;
using contract::HeldFile;
using contract::kFolderAccess;
using contract::kFolderFlags;
using contract::kFolderShare;
using contract::kShareAll;
using contract::WineDiffers;


// The attributes a case compares; a volume may add others of its own (indexing, for one).
constexpr DWORD kCompared = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT;
constexpr DWORD kPathCapacity = 1024;

std::wstring FinalPath(HANDLE handle) {
  WCHAR path[kPathCapacity] = {};
  const DWORD length = platform::GetFinalPathNameByHandleW(handle, path, kPathCapacity,
                                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return length > 0 && length < kPathCapacity ? std::wstring(path, length) : L"(none)";
}

BY_HANDLE_FILE_INFORMATION Information(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information = {};
  EXPECT_TRUE(platform::GetFileInformationByHandle(handle, &information));
  return information;
}

DWORD AttributesOf(HANDLE handle) { return Information(handle).dwFileAttributes & kCompared; }

// A folder `a` holding x.txt and y.txt in the root.
struct Arranged {
  std::wstring folder;
  std::wstring file;
  std::wstring other;
};

Arranged Arrange() {
  const std::wstring folder = stage::Root() + L"\\a";
  stage::Folder(folder);
  stage::File(folder + L"\\x.txt", "x");
  stage::File(folder + L"\\y.txt", "y");
  return Arranged{folder, folder + L"\\x.txt", folder + L"\\y.txt"};
}

class OpenFile : public contract::Case {};

struct OpenCase {
  const char* name;
  std::wstring path;
  DWORD access;
  DWORD flags;
  DWORD error;  // ERROR_SUCCESS: opened
};

TEST_F(OpenFile, WhatOpensAndWhatIsRefused) {
  const Arranged a = Arrange();
  const std::wstring root = stage::Root();
  const std::vector<OpenCase> cases = {
      {"a file", a.file, GENERIC_READ, 0, ERROR_SUCCESS},
      {"a file in another case", root + L"\\A\\X.TXT", GENERIC_READ, 0, ERROR_SUCCESS},
      {"a file with backup semantics", a.file, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS,
       ERROR_SUCCESS},
      {"a folder as the checker's is held", a.folder, kFolderAccess, kFolderFlags, ERROR_SUCCESS},
      {"the root of the drive", root.substr(0, 3), FILE_READ_ATTRIBUTES,
       FILE_FLAG_BACKUP_SEMANTICS, ERROR_SUCCESS},
      // "You must set this flag to obtain a handle to a directory."
      {"a folder without backup semantics", a.folder, FILE_READ_ATTRIBUTES, 0,
       ERROR_ACCESS_DENIED},
      {"a missing file", a.folder + L"\\z.txt", GENERIC_READ, 0, ERROR_FILE_NOT_FOUND},
      {"in a missing folder", root + L"\\b\\x.txt", GENERIC_READ, 0, ERROR_PATH_NOT_FOUND},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HeldFile file(c.path, c.access, kShareAll, c.flags);
    EXPECT_EQ(file.IsOpen(), c.error == ERROR_SUCCESS);
    EXPECT_EQ(file.OpenError(), c.error);
  }
}

// Only opens with data or delete access take part in sharing ("Algorithm to Check Sharing Access
// to an Existing Stream or Directory"); a refused open answers ERROR_SHARING_VIOLATION. Wine 8
// agrees on every row.
struct SharingCase {
  const char* name;
  bool folder;
  DWORD heldAccess;
  DWORD heldShare;
  DWORD access;
  DWORD share;
  bool opened;
};

TEST_F(OpenFile, ASecondOpenMeetsTheShareModesOfTheFirst) {
  const DWORD checkerAccess = GENERIC_READ;
  const DWORD checkerShare = FILE_SHARE_READ;
  const std::vector<SharingCase> cases = {
      {"a reader beside the checker's hold", false, checkerAccess, checkerShare, GENERIC_READ,
       kShareAll, true},
      {"a writer beside it", false, checkerAccess, checkerShare, GENERIC_WRITE, kShareAll, false},
      {"a delete beside it", false, checkerAccess, checkerShare, DELETE, kShareAll, false},
      {"attributes only beside it", false, checkerAccess, checkerShare, FILE_READ_ATTRIBUTES, 0,
       true},
      {"a reader that shares nothing", false, checkerAccess, checkerShare, GENERIC_READ, 0, false},
      {"a reader that refuses writers, beside a writer", false, GENERIC_WRITE, kShareAll,
       GENERIC_READ, FILE_SHARE_READ, false},
      {"a writer beside a hold without data access", false, READ_CONTROL, 0, GENERIC_WRITE, 0,
       true},
      {"a delete beside a hold without data access", false, READ_CONTROL, 0, DELETE, 0, true},
      {"a delete of the checker's folder", true, kFolderAccess, kFolderShare, DELETE, kShareAll,
       false},
      {"a listing of the checker's folder", true, kFolderAccess, kFolderShare, FILE_LIST_DIRECTORY,
       kShareAll, true},
  };
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Renew();
    const Arranged a = Arrange();
    const std::wstring path = c.folder ? a.folder : a.file;
    const DWORD flags = c.folder ? FILE_FLAG_BACKUP_SEMANTICS : 0;
    const HeldFile held(path, c.heldAccess, c.heldShare, flags);
    ASSERT_TRUE(held.IsOpen());
    const HeldFile second(path, c.access, c.share, flags);
    EXPECT_EQ(second.IsOpen(), c.opened);
    EXPECT_EQ(second.OpenError(),
              static_cast<DWORD>(c.opened ? ERROR_SUCCESS : ERROR_SHARING_VIOLATION));
  }
}

// A rename opens its source for DELETE: the checker and its folder, held, cannot be renamed away;
// files beside the checker still can, and a hold without data access stops nothing.
TEST_F(OpenFile, AHeldFileOrFolderIsNotRenamed) {
  const Arranged a = Arrange();
  const std::wstring root = stage::Root();
  {
    const HeldFile folder(a.folder, kFolderAccess, kFolderShare, kFolderFlags);
    const HeldFile file(a.file, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(folder.IsOpen());
    ASSERT_TRUE(file.IsOpen());
    EXPECT_FALSE(platform::MoveFileExW(a.file.c_str(), (a.file + L".old").c_str(), 0));
    EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(platform::MoveFileExW(a.folder.c_str(), (root + L"\\b").c_str(), 0));
    EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_NE(platform::GetFileAttributesW(a.file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(platform::MoveFileExW(a.other.c_str(), (a.other + L".old").c_str(), 0));
  }
  {
    const HeldFile controlOnly(a.file, READ_CONTROL, 0);
    ASSERT_TRUE(controlOnly.IsOpen());
    EXPECT_TRUE(platform::MoveFileExW(a.file.c_str(), (a.file + L".old").c_str(), 0));
  }
  EXPECT_TRUE(platform::MoveFileExW(a.folder.c_str(), (root + L"\\b").c_str(), 0));
}

class HandleInformation : public contract::Case {};

TEST_F(HandleInformation, AttributesAndTheFileItIs) {
  const Arranged a = Arrange();
  stage::ReadOnly(a.other);
  const HeldFile file(a.file, GENERIC_READ, kShareAll);
  const HeldFile again(stage::Root() + L"\\A\\X.TXT", FILE_READ_ATTRIBUTES, kShareAll);
  const HeldFile other(a.other, GENERIC_READ, kShareAll);
  const HeldFile folder(a.folder, kFolderAccess, kFolderShare, kFolderFlags);
  ASSERT_TRUE(file.IsOpen() && again.IsOpen() && other.IsOpen() && folder.IsOpen());
  EXPECT_EQ(AttributesOf(file.Get()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(AttributesOf(other.Get()),
            static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(AttributesOf(folder.Get()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  const BY_HANDLE_FILE_INFORMATION first = Information(file.Get());
  const BY_HANDLE_FILE_INFORMATION second = Information(again.Get());
  const BY_HANDLE_FILE_INFORMATION third = Information(other.Get());
  EXPECT_EQ(first.nNumberOfLinks, 1u);
  // One file: one volume serial and one index, whatever name opened it.
  EXPECT_EQ(first.dwVolumeSerialNumber, second.dwVolumeSerialNumber);
  EXPECT_EQ(first.nFileIndexLow, second.nFileIndexLow);
  EXPECT_EQ(first.nFileIndexHigh, second.nFileIndexHigh);
  EXPECT_EQ(first.dwVolumeSerialNumber, third.dwVolumeSerialNumber);
  EXPECT_FALSE(first.nFileIndexLow == third.nFileIndexLow &&
               first.nFileIndexHigh == third.nFileIndexHigh);
}

TEST_F(HandleInformation, TheRealPathIsTheLongNameWithItsDrive) {
  const std::wstring root = stage::Root();
  const Arranged a = Arrange();
  const std::wstring longFolder = root + L"\\long folder name";
  stage::Folder(longFolder);
  stage::File(longFolder + L"\\x.txt", "x");
  const std::wstring shortFolder = stage::ShortName(longFolder);
  struct PathCase {
    const char* name;
    std::wstring opened;
    DWORD flags;
    std::wstring real;  // without \\?\ .
  };
  const std::vector<PathCase> cases = {
      {"a file", a.file, 0, a.file},
      {"a file named in another case", root + L"\\A\\X.TXT", 0, a.file},
      {"a file named through ..", a.folder + L"\\..\\a\\x.txt", 0, a.file},
      {"a folder", a.folder, kFolderFlags, a.folder},
      {"the root of the drive", root.substr(0, 3), FILE_FLAG_BACKUP_SEMANTICS, root.substr(0, 3)},
      // An 8.3 TEMP must not look like a link to the trust check.
      {"a folder by its 8.3 name", shortFolder, kFolderFlags, longFolder},
      {"a file in it", shortFolder + L"\\x.txt", 0, longFolder + L"\\x.txt"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HeldFile file(c.opened, FILE_READ_ATTRIBUTES, kShareAll, c.flags);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(FinalPath(file.Get()), L"\\\\?\\" + c.real);
  }
}

// Too small: the size it needs, terminator included; the buffer is then not read.
TEST_F(HandleInformation, TheRealPathAsksForRoomWhenShort) {
  const Arranged a = Arrange();
  const HeldFile file(a.file, FILE_READ_ATTRIBUTES, kShareAll);
  ASSERT_TRUE(file.IsOpen());
  const DWORD length = static_cast<DWORD>(a.file.size() + 4);  // \\?\ and the path
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  WCHAR buffer[kPathCapacity] = {};
  EXPECT_EQ(platform::GetFinalPathNameByHandleW(file.Get(), buffer, length + 1, flags), length);
  EXPECT_EQ(std::wstring(buffer), L"\\\\?\\" + a.file);
  EXPECT_EQ(platform::GetFinalPathNameByHandleW(file.Get(), buffer, length, flags), length + 1);
  EXPECT_EQ(platform::GetFinalPathNameByHandleW(file.Get(), buffer, 1, flags), length + 1);
}

// Microsoft documents a symbolic link as a reparse point: opened with FILE_FLAG_OPEN_REPARSE_POINT
// the handle is the link itself, with FILE_ATTRIBUTE_REPARSE_POINT, and its real path is its own;
// followed, it is the target. Wine 8 keeps a link as a Unix symbolic link and follows it on every
// open: no reparse attribute through a handle, the target's path. By name it shows the attribute
// only for a link to a folder. The scripted Windows follows the documentation, as the trust check
// does: there the reparse attribute refuses a link, and the real path backs it up under Wine.
struct LinkCase {
  const char* name;
  std::wstring opened;
  DWORD flags;
  Answer reparse;       // TRUE when the handle shows FILE_ATTRIBUTE_REPARSE_POINT
  Answer realIsOpened;  // TRUE when the real path is the name opened, FALSE when the target's
  std::wstring target;
};

TEST_F(HandleInformation, SymbolicLinksOpenedAndFollowed) {
  const stage::Links links = stage::SymbolicLinks();
  EXPECT_NE(platform::GetFileAttributesW(links.folderLink.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT,
            0u);
  EXPECT_EQ(
      (platform::GetFileAttributesW(links.fileLink.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
      Expected(WineDiffers(TRUE, FALSE)) != FALSE);
  const std::vector<LinkCase> cases = {
      {"a folder link opened", links.folderLink, kFolderFlags, WineDiffers(TRUE, FALSE),
       WineDiffers(TRUE, FALSE), links.folder},
      {"a folder link followed", links.folderLink, FILE_FLAG_BACKUP_SEMANTICS, Agreed(FALSE),
       Agreed(FALSE), links.folder},
      {"a file through a folder link", links.folderLink + L"\\target.txt",
       FILE_FLAG_OPEN_REPARSE_POINT, Agreed(FALSE), Agreed(FALSE), links.file},
      {"a file link opened", links.fileLink, FILE_FLAG_OPEN_REPARSE_POINT,
       WineDiffers(TRUE, FALSE), WineDiffers(TRUE, FALSE), links.file},
      {"a file link followed", links.fileLink, 0, Agreed(FALSE), Agreed(FALSE), links.file},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HeldFile file(c.opened, FILE_READ_ATTRIBUTES, kShareAll, c.flags);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ((AttributesOf(file.Get()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
              Expected(c.reparse) != FALSE);
    EXPECT_EQ(FinalPath(file.Get()),
              L"\\\\?\\" + (Expected(c.realIsOpened) != FALSE ? c.opened : c.target));
  }
}

class Volume : public contract::Case {};

TEST_F(Volume, TheFolderKeepsPermissionsAndIsWritable) {
  const Arranged a = Arrange();
  for (const std::wstring& path : {a.folder, a.file}) {
    SCOPED_TRACE(contract::Narrow(path));
    const HeldFile held(path, FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(held.IsOpen());
    DWORD flags = 0;
    EXPECT_TRUE(platform::GetVolumeInformationByHandleW(held.Get(), nullptr, 0, nullptr, nullptr,
                                                        &flags, nullptr, 0));
    EXPECT_NE(flags & FILE_PERSISTENT_ACLS, 0u);
    EXPECT_EQ(flags & FILE_READ_ONLY_VOLUME, 0u);
    WCHAR system[MAX_PATH + 1] = {};
    DWORD serial = 0;
    EXPECT_TRUE(platform::GetVolumeInformationByHandleW(held.Get(), nullptr, 0, &serial, nullptr,
                                                        nullptr, system, MAX_PATH + 1));
    EXPECT_EQ(std::wstring(system), L"NTFS");
    EXPECT_EQ(serial, Information(held.Get()).dwVolumeSerialNumber);
    // No room for the name and its terminator.
    WCHAR small[4] = {};
    EXPECT_FALSE(platform::GetVolumeInformationByHandleW(held.Get(), nullptr, 0, nullptr, nullptr,
                                                         nullptr, small, 4));
    EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  }
}

// The trust check asks the drive of a real path, always as its root. The documentation: "A
// trailing backslash is required", and DRIVE_NO_ROOT_DIR means "The root path is invalid; for
// example, there is no volume mounted at the specified path". Wine 8 answers a folder that is no
// volume's root with its volume's type. The scripted Windows follows the documentation.
TEST_F(Volume, DriveTypesOfRoots) {
  const std::wstring root = stage::Root();
  EXPECT_EQ(platform::GetDriveTypeW(root.substr(0, 3).c_str()), static_cast<UINT>(DRIVE_FIXED));
  EXPECT_EQ(platform::GetDriveTypeW(L"Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  EXPECT_EQ(platform::GetDriveTypeW((root + L"\\").c_str()),
            Expected(WineDiffers(DRIVE_NO_ROOT_DIR, DRIVE_FIXED)));
}

}  // namespace
