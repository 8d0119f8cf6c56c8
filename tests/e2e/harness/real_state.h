#pragma once
// Real Windows state for one scenario, made with the real APIs and taken away again afterwards:
// a service through the service manager, Uninstall keys in either registry view, a folder of files.
#include <windows.h>

#include <string>

namespace e2e {

// A service registered with the given command line (its image path), deleted when the scope ends.
// Any service of that name left by an earlier run is deleted first.
class ScopedService {
 public:
  ScopedService(const std::wstring& name, const std::wstring& commandLine);
  ~ScopedService();
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;
  bool Created() const { return created_; }

 private:
  std::wstring name_;
  bool created_ = false;
};

// Deletes a service of that name if one is registered.
void DeleteServiceIfPresent(const std::wstring& name);

// A file's bytes, or nothing when it cannot be read; found tells which.
std::string ReadFileBytes(const std::wstring& path, bool* found = nullptr);
// Writes the file anew with exactly these bytes; answers whether all were written.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool PathExists(const std::wstring& path);

// A REG_SZ value under HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<productCode>
// in one view, or nothing.
std::wstring UninstallValue(const std::wstring& productCode, REGSAM view, const std::wstring& name);

// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<productCode> in one view
// (KEY_WOW64_64KEY or KEY_WOW64_32KEY); empty texts leave that value out. Deleted afterwards.
class ScopedUninstallKey {
 public:
  ScopedUninstallKey(const std::wstring& productCode, REGSAM view, const std::wstring& displayVersion,
                     const std::wstring& installLocation);
  ~ScopedUninstallKey();
  ScopedUninstallKey(const ScopedUninstallKey&) = delete;
  ScopedUninstallKey& operator=(const ScopedUninstallKey&) = delete;
  bool Written() const { return written_; }

 private:
  std::wstring path_;
  REGSAM view_;
  bool written_ = false;
};

// A file held open for reading and writing, its deletion and renaming not shared, as an editor
// or a running host may hold the configuration; closed when the scope ends.
class ScopedHeldOpen {
 public:
  explicit ScopedHeldOpen(const std::wstring& path);
  ~ScopedHeldOpen();
  ScopedHeldOpen(const ScopedHeldOpen&) = delete;
  ScopedHeldOpen& operator=(const ScopedHeldOpen&) = delete;
  bool Held() const { return file_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// A new folder under the temporary folder (its name may hold blanks), removed with its files.
class ScopedFolder {
 public:
  explicit ScopedFolder(const std::wstring& name);
  ~ScopedFolder();
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;

  const std::wstring& Path() const { return path_; }
  std::wstring PathOf(const std::wstring& fileName) const { return path_ + L"\\" + fileName; }
  bool Write(const std::wstring& fileName, const std::string& bytes) const;
  // The file's bytes, or nothing when it cannot be read; found tells which.
  std::string Read(const std::wstring& fileName, bool* found = nullptr) const;
  bool Exists(const std::wstring& fileName) const;
  bool CopyIn(const std::wstring& sourcePath, const std::wstring& fileName) const;

 private:
  std::wstring path_;
};

}  // namespace e2e
