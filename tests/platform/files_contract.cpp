// GetFileAttributesW, MoveFileExW and GetTempPathW: how names are read, what moves, what is refused.
#include <string>
#include <vector>

#include "platform/contract.h"
#include "platform/platform.h"

namespace {

using contract::Agreed;
using contract::Answer;
using contract::Expected;
using contract::WineDiffers;

// A full path of exactly `length` characters naming a file inside one long folder of the root.
std::wstring PathOfLength(size_t length) {
  const std::wstring folder = stage::Root() + L"\\" + std::wstring(150, L'd');
  return folder + L"\\" + std::wstring(length - folder.size() - 1, L'f');
}

struct AttributesCase {
  const char* name;
  std::wstring path;   // as given to the call
  DWORD attributes;    // INVALID_FILE_ATTRIBUTES when not found
  Answer error;        // the last error when not found
};

class FileAttributes : public contract::Case {};

TEST_F(FileAttributes, NamesAreNormalisedAsTheRealCallDoes) {
  const std::wstring root = stage::Root();
  stage::Folder(root + L"\\a");
  stage::Folder(root + L"\\a\\sub");
  stage::File(root + L"\\a\\x.exe", "MZ");
  const DWORD file = FILE_ATTRIBUTE_ARCHIVE;
  const DWORD folder = FILE_ATTRIBUTE_DIRECTORY;
  const DWORD none = INVALID_FILE_ATTRIBUTES;
  const std::vector<AttributesCase> cases = {
      {"exact name", root + L"\\a\\x.exe", file, Agreed(0)},
      {"another case", root + L"\\A\\X.EXE", file, Agreed(0)},
      {"trailing blank", root + L"\\a\\x.exe ", file, Agreed(0)},
      {"trailing dot", root + L"\\a\\x.exe.", file, Agreed(0)},
      {"trailing dots and blanks", root + L"\\a\\x.exe. . ", file, Agreed(0)},
      {"trailing \\.", root + L"\\a\\x.exe\\.", file, Agreed(0)},
      {"doubled backslash", root + L"\\a\\\\x.exe", file, Agreed(0)},
      {"slashes", root + L"/a/x.exe", file, Agreed(0)},
      {"..", root + L"\\a\\sub\\..\\x.exe", file, Agreed(0)},
      {". inside", root + L"\\a\\.\\x.exe", file, Agreed(0)},
      {"folder", root + L"\\a", folder, Agreed(0)},
      {"folder with trailing backslash", root + L"\\a\\", folder, Agreed(0)},
      {"leading blank", L" " + root + L"\\a\\x.exe", none, Agreed(ERROR_PATH_NOT_FOUND)},
      {"trailing backslash on a file", root + L"\\a\\x.exe\\", none, Agreed(ERROR_PATH_NOT_FOUND)},
      {"missing file", root + L"\\a\\y.exe", none, Agreed(ERROR_FILE_NOT_FOUND)},
      {"missing folder", root + L"\\b\\x.exe", none, Agreed(ERROR_PATH_NOT_FOUND)},
      {"through a file", root + L"\\a\\x.exe\\y", none, Agreed(ERROR_PATH_NOT_FOUND)},
      {"empty name", L"", none, Agreed(ERROR_PATH_NOT_FOUND)},
  };
  for (const AttributesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD attributes = platform::GetFileAttributesW(c.path.c_str());
    const DWORD error = platform::GetLastError();
    EXPECT_EQ(attributes, c.attributes);
    if (c.attributes == INVALID_FILE_ATTRIBUTES) {
      EXPECT_EQ(error, Expected(c.error));
    }
  }
}

TEST_F(FileAttributes, RelativeNamesResolveAgainstTheCurrentFolder) {
  const std::wstring root = stage::Root();
  stage::Folder(root + L"\\a");
  stage::Folder(root + L"\\a\\sub");
  stage::File(root + L"\\a\\x.exe", "MZ");
  stage::CurrentFolder(root + L"\\a\\sub");
  EXPECT_EQ(platform::GetFileAttributesW(L"..\\x.exe"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(platform::GetFileAttributesW(L"."), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(platform::GetFileAttributesW(L"x.exe"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  stage::CurrentFolder(root + L"\\a");
  EXPECT_EQ(platform::GetFileAttributesW(L"x.exe"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(platform::GetFileAttributesW(L".\\sub\\..\\x.exe"),
            static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

// Microsoft documents the limit ("Maximum Path Length Limitation", and the path parameters of
// GetFileAttributesW and MoveFileExW): a full path of MAX_PATH characters or more, terminator
// left out, is read only with the \\?\ prefix, or where the machine enables long paths and the
// program declares itself long-path aware, which a custom action inside msiexec cannot count on.
// The pages name no code; the system error code for it is ERROR_FILENAME_EXCED_RANGE, "The
// filename or extension is too long". The scripted Windows follows the documentation; Wine reads
// such names whole.
constexpr Answer kLongNameFound{INVALID_FILE_ATTRIBUTES, FILE_ATTRIBUTE_ARCHIVE, false};
constexpr Answer kLongNameMoved{FALSE, TRUE, false};

TEST_F(FileAttributes, NamesOf260CharactersAndMore) {
  const std::wstring folder = stage::Root() + L"\\" + std::wstring(150, L'd');
  stage::Folder(folder);
  for (size_t length : {259u, 260u, 300u}) {
    stage::File(PathOfLength(length), "MZ");
  }
  EXPECT_EQ(platform::GetFileAttributesW(PathOfLength(259).c_str()),
            static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  for (size_t length : {260u, 300u}) {
    SCOPED_TRACE(length);
    const DWORD attributes = platform::GetFileAttributesW(PathOfLength(length).c_str());
    const DWORD error = platform::GetLastError();
    EXPECT_EQ(attributes, Expected(kLongNameFound));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    }
  }
  // A missing file at such a name is refused for its length, not reported missing.
  EXPECT_EQ(platform::GetFileAttributesW((folder + L"\\" + std::wstring(200, L'm')).c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(platform::GetLastError(),
            Expected(Answer{ERROR_FILENAME_EXCED_RANGE, ERROR_FILE_NOT_FOUND, false}));
  const std::wstring extended = L"\\\\?\\" + PathOfLength(300);
  EXPECT_EQ(platform::GetFileAttributesW(extended.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

class Rename : public contract::Case {};

struct MoveCase {
  const char* name;
  bool sourceIsFolder;
  const char* target;  // "none", "file", "folder", "read-only file", "no folder"
  DWORD flags;
  Answer moved;  // TRUE or FALSE
  Answer error;  // when not moved
};

TEST_F(Rename, WhatMovesAndWhatIsRefused) {
  const std::vector<MoveCase> cases = {
      {"file to a new name", false, "none", MOVEFILE_REPLACE_EXISTING, Agreed(TRUE), Agreed(0)},
      {"file onto a file", false, "file", MOVEFILE_REPLACE_EXISTING, Agreed(TRUE), Agreed(0)},
      // Without MOVEFILE_REPLACE_EXISTING a taken name is refused whatever holds it, and nothing
      // of the file there changes: the renames of the configuration rely on it.
      {"file to a new name without replacing", false, "none", 0, Agreed(TRUE), Agreed(0)},
      {"file onto a file without replacing", false, "file", 0, Agreed(FALSE),
       Agreed(ERROR_ALREADY_EXISTS)},
      {"file onto a read-only file without replacing", false, "read-only file", 0, Agreed(FALSE),
       Agreed(ERROR_ALREADY_EXISTS)},
      {"file onto a folder without replacing", false, "folder", 0, Agreed(FALSE),
       Agreed(ERROR_ALREADY_EXISTS)},
      {"file into a missing folder without replacing", false, "no folder", 0, Agreed(FALSE),
       Agreed(ERROR_PATH_NOT_FOUND)},
      {"folder to a new name without replacing", true, "none", 0, Agreed(TRUE), Agreed(0)},
      // Windows refuses to replace a read-only file, as it refuses to delete one; Wine 8 replaces
      // it. The scripted Windows refuses: a rename reported done where Windows would refuse it
      // would hide the failure path of the one caller that replaces.
      {"file onto a read-only file", false, "read-only file", MOVEFILE_REPLACE_EXISTING,
       WineDiffers(FALSE, TRUE), Agreed(ERROR_ACCESS_DENIED)},
      {"file onto a folder", false, "folder", MOVEFILE_REPLACE_EXISTING, Agreed(FALSE),
       Agreed(ERROR_ACCESS_DENIED)},
      {"file into a missing folder", false, "no folder", MOVEFILE_REPLACE_EXISTING, Agreed(FALSE),
       Agreed(ERROR_PATH_NOT_FOUND)},
      {"folder with its content", true, "none", MOVEFILE_REPLACE_EXISTING, Agreed(TRUE), Agreed(0)},
      // The documentation: MOVEFILE_REPLACE_EXISTING "cannot be used if lpNewFileName or
      // lpExistingFileName names a directory". Wine 8 puts the folder in the file's place. The
      // scripted Windows follows the documentation and refuses.
      {"folder onto a file", true, "file", MOVEFILE_REPLACE_EXISTING, WineDiffers(FALSE, TRUE),
       Agreed(ERROR_ACCESS_DENIED)},
      {"folder onto a file without replacing", true, "file", 0, Agreed(FALSE),
       Agreed(ERROR_ALREADY_EXISTS)},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Renew();
    const std::wstring root = stage::Root();
    const std::wstring source = root + L"\\source";
    const std::wstring target = std::string(c.target) == "no folder" ? root + L"\\none\\target"
                                                                   : root + L"\\target";
    if (c.sourceIsFolder) {
      stage::Folder(source);
      stage::File(source + L"\\inner.txt", "inner");
    } else {
      stage::File(source, "moved");
    }
    const std::string kind = c.target;
    if (kind == "file" || kind == "read-only file") stage::File(target, "old");
    if (kind == "read-only file") stage::ReadOnly(target);
    if (kind == "folder") stage::Folder(target);

    const BOOL moved = platform::MoveFileExW(source.c_str(), target.c_str(), c.flags);
    const DWORD error = platform::GetLastError();
    EXPECT_EQ(static_cast<DWORD>(moved), Expected(c.moved));
    bool found = false;
    if (moved) {
      EXPECT_EQ(platform::GetFileAttributesW(source.c_str()), INVALID_FILE_ATTRIBUTES);
      const std::string bytes = stage::FileBytes(c.sourceIsFolder ? target + L"\\inner.txt" : target, &found);
      EXPECT_TRUE(found);
      EXPECT_EQ(bytes, c.sourceIsFolder ? "inner" : "moved");
    } else {
      EXPECT_EQ(error, Expected(c.error));
      EXPECT_NE(platform::GetFileAttributesW(source.c_str()), INVALID_FILE_ATTRIBUTES);
      if (kind == "file" || kind == "read-only file") {
        EXPECT_EQ(stage::FileBytes(target, &found), "old");
      }
    }
  }
}

// Either name of 260 characters or more: the rename is refused and nothing moves (see above).
TEST_F(Rename, NamesOf260CharactersAndMore) {
  const std::wstring folder = stage::Root() + L"\\" + std::wstring(150, L'd');
  const std::wstring shortName = folder + L"\\short.config";
  struct LongCase {
    const char* name;
    std::wstring source;
    std::wstring target;
    Answer moved;
  };
  const std::vector<LongCase> cases = {
      {"source of 300", PathOfLength(300), shortName, kLongNameMoved},
      {"target of 260", shortName, PathOfLength(260), kLongNameMoved},
      {"both as \\\\?\\", L"\\\\?\\" + PathOfLength(300), L"\\\\?\\" + PathOfLength(301),
       contract::Agreed(TRUE)},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    Renew();
    stage::Folder(folder);
    const std::wstring source = c.source.compare(0, 4, L"\\\\?\\") == 0 ? c.source.substr(4) : c.source;
    stage::File(source, "moved");
    const BOOL moved = platform::MoveFileExW(c.source.c_str(), c.target.c_str(), MOVEFILE_REPLACE_EXISTING);
    const DWORD error = platform::GetLastError();
    EXPECT_EQ(static_cast<DWORD>(moved), Expected(c.moved));
    bool found = false;
    EXPECT_EQ(stage::FileBytes(source, &found), moved ? "" : "moved");
    EXPECT_EQ(found, !moved);
    if (!moved) {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    }
  }
}

class TempPath : public contract::Case {};

TEST_F(TempPath, EndsInABackslashAndAsksForRoomWhenShort) {
  const std::wstring folder = stage::Root() + L"\\temp";
  stage::Folder(folder);
  for (const std::wstring& variable : {folder, folder + L"\\"}) {
    SCOPED_TRACE(contract::Narrow(variable));
    stage::TempVariable(variable);
    const DWORD length = static_cast<DWORD>(folder.size() + 1);
    WCHAR buffer[MAX_PATH + 1] = {};
    EXPECT_EQ(platform::GetTempPathW(MAX_PATH + 1, buffer), length);
    EXPECT_EQ(std::wstring(buffer), folder + L"\\");
    // No room for the terminator: the size it needs, terminator included.
    WCHAR shortBuffer[MAX_PATH + 1] = {};
    EXPECT_EQ(platform::GetTempPathW(length, shortBuffer), length + 1);
    EXPECT_EQ(platform::GetTempPathW(length + 1, shortBuffer), length);
    EXPECT_EQ(std::wstring(shortBuffer), folder + L"\\");
    // What a short buffer then holds is undefined (Wine zeroes it); it is not read.
    WCHAR tiny[3] = {};
    EXPECT_EQ(platform::GetTempPathW(3, tiny), length + 1);
  }
}

}  // namespace
