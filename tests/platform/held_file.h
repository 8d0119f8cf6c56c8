#pragma once
// A file or folder handle opened through platform::CreateFileW for one case, closed through
// platform::CloseHandle however the case ends.
#include <string>

#include "platform/platform.h"

namespace contract {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// How the trust check of the checker holds its folder.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | READ_CONTROL | FILE_READ_ATTRIBUTES;
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kFolderFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

class HeldFile {
 public:
  HeldFile(const std::wstring& path, DWORD access, DWORD share, DWORD flags = 0)
      : handle_(platform::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags,
                                      nullptr)),
        error_(handle_ == INVALID_HANDLE_VALUE ? platform::GetLastError() : ERROR_SUCCESS) {}
  ~HeldFile() { Close(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  // The last error CreateFileW left when it refused; ERROR_SUCCESS when it opened.
  DWORD OpenError() const { return error_; }
  void Close() {
    if (IsOpen()) platform::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
  DWORD error_;
};

}  // namespace contract
