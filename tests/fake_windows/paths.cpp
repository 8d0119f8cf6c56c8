#include "fake_windows/paths.h"

#include <vector>

#include "fake_windows/world.h"

namespace fake {

namespace {

const wchar_t kExtended[] = L"\\\\?\\";

bool AllDots(const std::wstring& segment) {
  return segment.find_first_not_of(L'.') == std::wstring::npos;
}

}  // namespace

FullPath FullPathName(const std::wstring& name, const std::wstring& currentFolder) {
  FullPath full;
  if (name.empty()) {
    return full;
  }
  // The extended form is taken as it stands.
  if (name.compare(0, 4, kExtended) == 0) {
    full.path = name.substr(4);
    full.extended = true;
    return full;
  }
  std::wstring text = name;
  for (wchar_t& character : text) {
    if (character == L'/') character = L'\\';
  }
  if (text.size() >= 2 && text[1] == L':') {
    text = text.substr(0, 2) + L"\\" + text.substr(2);
  } else if (text[0] == L'\\') {
    text = currentFolder.substr(0, 2) + text;
  } else {
    text = currentFolder + L"\\" + text;
  }
  full.endsInSeparator = text.back() == L'\\';

  std::vector<std::wstring> segments;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\\', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring segment = text.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == L".") continue;
    if (segment == L"..") {
      if (segments.size() > 1) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  for (size_t index = 1; index < segments.size(); ++index) {
    std::wstring& segment = segments[index];
    if (AllDots(segment)) continue;
    if (index + 1 == segments.size() && !full.endsInSeparator) {
      segment.erase(segment.find_last_not_of(L". ") + 1);
    } else if (segment.back() == L'.') {
      segment.pop_back();
    }
  }
  full.path = segments[0];
  for (size_t index = 1; index < segments.size(); ++index) {
    full.path += L"\\" + segments[index];
  }
  if (segments.size() == 1) full.path += L"\\";
  return full;
}

bool FolderExists(const FileTable& files, const std::wstring& path) {
  auto found = files.find(path);
  if (found != files.end()) {
    return (found->second.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  const std::wstring prefix = path.back() == L'\\' ? path : path + L"\\";
  auto below = files.lower_bound(prefix);
  return below != files.end() && below->first.size() > prefix.size() &&
         EqualIgnoringCase(below->first.substr(0, prefix.size()), prefix);
}

FileTable::iterator FindFile(FileTable& files, const std::wstring& name,
                             const std::wstring& currentFolder, DWORD* error) {
  const FullPath full = FullPathName(name, currentFolder);
  if (full.path.empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return files.end();
  }
  if (!full.extended && full.path.size() >= MAX_PATH) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return files.end();
  }
  auto found = files.find(full.path);
  if (found != files.end()) {
    if (full.endsInSeparator && (found->second.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      *error = ERROR_PATH_NOT_FOUND;
      return files.end();
    }
    return found;
  }
  const size_t separator = full.path.find_last_of(L'\\');
  const std::wstring parent = full.path.substr(0, separator == 2 ? 3 : separator);
  *error = FolderExists(files, parent) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  return files.end();
}

}  // namespace fake
