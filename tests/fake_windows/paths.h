#pragma once
// How Windows reads a file name before it looks the file up: `/` as `\`, doubled separators, `.`
// and `..`, the trailing dots and blanks of the last name, and relative names against the current
// folder.
#include <windows.h>

#include <map>
#include <string>

#include "fake_windows/names.h"

namespace fake {

struct FileNode;

struct FullPath {
  std::wstring path;           // empty when the name stands for no path
  bool endsInSeparator = false;
  bool extended = false;       // given as \\?\, which the length limit does not reach
};

FullPath FullPathName(const std::wstring& name, const std::wstring& currentFolder);

using FileTable = std::map<std::wstring, FileNode, CaseInsensitiveLess>;

// The entry a name stands for, or the error the real call leaves: ERROR_FILE_NOT_FOUND when the
// folder exists, ERROR_PATH_NOT_FOUND when it does not or when the path goes through a file.
// A full path of MAX_PATH characters or more, not given as \\?\, is refused with
// ERROR_FILENAME_EXCED_RANGE as Windows documents; Wine reads it whole (see the platform contracts).
FileTable::iterator FindFile(FileTable& files, const std::wstring& name,
                             const std::wstring& currentFolder, DWORD* error);

// Whether a folder exists: stated, or implied by an entry below it.
bool FolderExists(const FileTable& files, const std::wstring& path);

}  // namespace fake
