#include "carry_over/config_rename.h"

#include "foundation/bounded_text.h"
#include "foundation/session.h"
#include "platform/platform.h"

namespace {

constexpr size_t kPathCapacity = 260;
constexpr size_t kLogLineCapacity = 768;
static_assert(kLogLineCapacity - 1 <= kLongestLogLine,
              "LogInfo carries every line of these buffers whole");
// Each earlier copy stands for an upgrade that stopped or was retried; a folder holding this many
// is left to a person rather than searched further.
constexpr unsigned kEarlierCopyLimit = 999;

// Both mean that the name is taken, by a file or a folder.
bool IsNameTaken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// An existing ".old" goes to the first free ".old.N". Answers false when one is there and stays.
bool MoveEarlierCopyAside(MSIHANDLE session, const WCHAR* oldPath) {
  WCHAR asidePath[kPathCapacity] = {0};
  WCHAR line[kLogLineCapacity] = {0};

  if (platform::GetFileAttributesW(oldPath) == INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  for (unsigned number = 1; number <= kEarlierCopyLimit; ++number) {
    if (FormatBounded(asidePath, kPathCapacity, L"%s.%u", oldPath, number) != S_OK) {
      LogInfo(session, L"Config path too long - skipping config preservation");
      return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING a taken name is refused, never overwritten, however it
    // came to be taken; the next number is tried instead.
    if (platform::MoveFileExW(oldPath, asidePath, 0)) {
      FormatBounded(line, kLogLineCapacity, L"Moved earlier copy aside: %s -> %s", oldPath,
                    asidePath);
      LogInfo(session, line);
      return true;
    }
    const DWORD error = platform::GetLastError();
    if (!IsNameTaken(error)) {
      FormatBounded(line, kLogLineCapacity, L"Failed to move earlier copy aside: %s (error %d)",
                    oldPath, static_cast<int>(error));
      LogInfo(session, line);
      return false;
    }
  }
  FormatBounded(line, kLogLineCapacity, L"No free name to move earlier copy aside: %s.1 to .%u taken",
                oldPath, kEarlierCopyLimit);
  LogInfo(session, line);
  return false;
}

}  // namespace

bool KeepConfigAsOld(MSIHANDLE session, const WCHAR* configPath) {
  WCHAR oldPath[kPathCapacity] = {0};
  WCHAR line[kLogLineCapacity] = {0};

  // A cut path names another file.
  TextStatus status = CopyBounded(oldPath, kPathCapacity, configPath);
  if (status == S_OK) {
    status = AppendBounded(oldPath, kPathCapacity, L".old");
  }
  if (status != S_OK) {
    LogInfo(session, L"Config path too long - skipping config preservation");
    return false;
  }
  if (!MoveEarlierCopyAside(session, oldPath)) {
    return false;
  }
  // Not replacing: a ".old" that appeared since it was moved aside makes the rename fail rather
  // than vanish.
  if (platform::MoveFileExW(configPath, oldPath, 0)) {
    FormatBounded(line, kLogLineCapacity, L"Renamed config to: %s", oldPath);
    LogInfo(session, line);
    return true;
  }
  FormatBounded(line, kLogLineCapacity, L"Failed to rename config file (error %d)",
                static_cast<int>(platform::GetLastError()));
  LogInfo(session, line);
  return false;
}
