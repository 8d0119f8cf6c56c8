// File handles with their share modes, what a handle tells about its file (attributes, real path,
// volume, owner and DACL), and the tokens of the calling thread and process.
#include "fake_windows/paths.h"
#include "fake_windows/world.h"

#include <sddl.h>
#include "platform/platform.h"

namespace fake {

namespace {

// The opens that take part in sharing: those with any of these rights.
constexpr DWORD kReadRights = FILE_READ_DATA | FILE_EXECUTE;
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA;
constexpr DWORD kSharedRights = kReadRights | kWriteRights | DELETE;

bool Refuses(DWORD access, DWORD share) {
  return ((access & kReadRights) != 0 && (share & FILE_SHARE_READ) == 0) ||
         ((access & kWriteRights) != 0 && (share & FILE_SHARE_WRITE) == 0) ||
         ((access & DELETE) != 0 && (share & FILE_SHARE_DELETE) == 0);
}

}  // namespace

DWORD MapGenericFileRights(DWORD access) {
  DWORD mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if ((access & GENERIC_READ) != 0) mapped |= FILE_GENERIC_READ;
  if ((access & GENERIC_WRITE) != 0) mapped |= FILE_GENERIC_WRITE;
  if ((access & GENERIC_EXECUTE) != 0) mapped |= FILE_GENERIC_EXECUTE;
  if ((access & GENERIC_ALL) != 0) mapped |= FILE_ALL_ACCESS;
  return mapped;
}

DWORD SharingCheck(const World& world, const std::wstring& fullPath, DWORD access, DWORD share) {
  if ((access & kSharedRights) == 0) {
    return ERROR_SUCCESS;
  }
  for (const auto& held : world.security.files) {
    const OpenFile& open = held.second;
    if ((open.access & kSharedRights) == 0 || !EqualIgnoringCase(open.path, fullPath)) {
      continue;
    }
    if (Refuses(access, open.share) || Refuses(open.access, share)) {
      return ERROR_SHARING_VIOLATION;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace fake

namespace platform {

using fake::TheWorld;

namespace {

HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

std::uintptr_t IdOf(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

std::wstring Hex(DWORD value) {
  wchar_t text[16] = {};
  swprintf(text, 16, L"0x%08lX", value);
  return text;
}

// The open file a handle stands for, or null (and misuse) when it is none.
const fake::OpenFile* FileOf(fake::World& world, HANDLE handle, const wchar_t* operation) {
  auto found = world.security.files.find(IdOf(handle));
  if (!world.IsOpen(L"file", IdOf(handle)) || found == world.security.files.end()) {
    world.misuse.push_back(std::wstring(operation) + L" on handle#" +
                           std::to_wstring(IdOf(handle)) + L", which is not an open file handle");
    world.lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  return &found->second;
}

const fake::ObjectSecurity& SecurityOf(fake::World& world, const std::wstring& path) {
  static const fake::ObjectSecurity stated;
  auto found = world.security.objects.find(path);
  return found != world.security.objects.end() ? found->second : stated;
}

// Where a name really leads, resolved name by name from the drive down, as the system follows
// links and short names on its way: each folder or file on the way is looked up by the name given
// and by what the way so far resolved to. The last name stays itself when the handle is on it.
std::wstring RealPathOf(fake::World& world, const fake::OpenFile& open) {
  const std::wstring share = open.path.compare(0, 2, L"\\\\") == 0 ? L"\\\\" : L"";
  std::wstring named = share;
  std::wstring real = share;
  size_t start = share.size();
  while (start < open.path.size()) {
    size_t end = open.path.find(L'\\', start);
    if (end == std::wstring::npos) end = open.path.size();
    const std::wstring name = open.path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    named += (named.size() > share.size() ? L"\\" : L"") + name;
    real += (real.size() > share.size() ? L"\\" : L"") + name;
    if (start >= open.path.size() && open.onReparsePoint) break;
    const std::wstring& byName = SecurityOf(world, named).realPath;
    const std::wstring& byWay = SecurityOf(world, real).realPath;
    if (!byName.empty()) {
      real = byName;
    } else if (!byWay.empty()) {
      real = byWay;
    }
  }
  // A drive alone keeps its separator.
  return real.size() == 2 && real[1] == L':' ? real + L"\\" : real;
}

std::wstring DefaultOwner(const fake::World& world) {
  return world.security.defaultOwner.empty() ? world.security.processUser
                                             : world.security.defaultOwner;
}

wchar_t DriveOf(const std::wstring& path) {
  return path.size() >= 2 && path[1] == L':' ? static_cast<wchar_t>(towupper(path[0])) : L'\0';
}

}  // namespace

// Only opens of what exists are scripted; a folder needs FILE_FLAG_BACKUP_SEMANTICS. Whether the
// DACL lets the caller in is not judged: the cases give the caller's own files.
HANDLE CreateFileW(LPCWSTR path, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
  fake::World& world = TheWorld();
  world.Record(std::wstring(L"CreateFileW ") + path + L" access=" + Hex(desiredAccess) +
               L" share=" + std::to_wstring(shareMode) + L" flags=" + Hex(flagsAndAttributes));
  if (world.Failure("CreateFileW")) {
    return INVALID_HANDLE_VALUE;
  }
  if (creationDisposition != OPEN_EXISTING || securityAttributes != nullptr ||
      templateFile != nullptr) {
    world.misuse.push_back(L"CreateFileW other than an open of what exists: not scripted");
    world.lastError = ERROR_INVALID_PARAMETER;
    return INVALID_HANDLE_VALUE;
  }
  DWORD error = ERROR_SUCCESS;
  auto found = fake::FindFile(world.files, path, world.currentFolder, &error);
  std::wstring fullPath;
  bool isFolder = false;
  if (found != world.files.end()) {
    fullPath = found->first;
    isFolder = (found->second.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  } else {
    fullPath = fake::FullPathName(path, world.currentFolder).path;
    if (error != ERROR_FILE_NOT_FOUND || !fake::FolderExists(world.files, fullPath)) {
      world.lastError = error;
      return INVALID_HANDLE_VALUE;
    }
    isFolder = true;
  }
  if (isFolder && (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0) {
    world.lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  const DWORD access = fake::MapGenericFileRights(desiredAccess);
  const DWORD sharing = fake::SharingCheck(world, fullPath, access, shareMode);
  if (sharing != ERROR_SUCCESS) {
    world.lastError = sharing;
    return INVALID_HANDLE_VALUE;
  }
  fake::OpenFile open;
  open.path = fullPath;
  open.access = access;
  open.share = shareMode;
  open.onReparsePoint = SecurityOf(world, fullPath).reparsePoint &&
                        (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  const std::uintptr_t id = world.OpenHandle(L"file");
  world.security.files[id] = open;
  world.Succeeded();
  return reinterpret_cast<HANDLE>(id);
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  fake::World& world = TheWorld();
  world.Record(L"GetFileInformationByHandle file#" + std::to_wstring(IdOf(file)));
  if (world.Failure("GetFileInformationByHandle")) {
    return FALSE;
  }
  const fake::OpenFile* open = FileOf(world, file, L"GetFileInformationByHandle");
  if (open == nullptr) {
    return FALSE;
  }
  // What the handle is on: the link itself, or where its name leads, with that one's attributes
  // and index whatever name reached it.
  BY_HANDLE_FILE_INFORMATION result = {};
  const std::wstring real = RealPathOf(world, *open);
  auto node = world.files.find(real);
  result.dwFileAttributes = node != world.files.end() ? node->second.attributes
                                                      : static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
  if (open->onReparsePoint) {
    result.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  } else {
    result.dwFileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT);
  }
  std::wstring folded = real;
  for (wchar_t& character : folded) character = towupper(character);
  result.dwVolumeSerialNumber = DriveOf(real);
  result.nNumberOfLinks = 1;
  result.nFileIndexLow = static_cast<DWORD>(std::hash<std::wstring>()(folded));
  *information = result;
  world.Succeeded();
  return TRUE;
}

// Only the form the library asks for is scripted: normalized, with the drive letter.
DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR path, DWORD pathLength, DWORD flags) {
  fake::World& world = TheWorld();
  world.Record(L"GetFinalPathNameByHandleW file#" + std::to_wstring(IdOf(file)));
  if (world.Failure("GetFinalPathNameByHandleW")) {
    return 0;
  }
  const fake::OpenFile* open = FileOf(world, file, L"GetFinalPathNameByHandleW");
  if (open == nullptr) {
    return 0;
  }
  if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
    world.misuse.push_back(L"GetFinalPathNameByHandleW with flags not scripted");
    world.lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  const std::wstring real = RealPathOf(world, *open);
  const std::wstring text = real.compare(0, 2, L"\\\\") == 0 ? L"\\\\?\\UNC" + real.substr(1)
                                                              : L"\\\\?\\" + real;
  const DWORD length = static_cast<DWORD>(text.size());
  world.Succeeded();
  // Too small: the size it needs, the terminator included.
  if (length + 1 > pathLength) {
    return length + 1;
  }
  text.copy(path, length);
  path[length] = L'\0';
  return length;
}

BOOL GetVolumeInformationByHandleW(HANDLE file, LPWSTR volumeName, DWORD volumeNameSize,
                                   LPDWORD serialNumber, LPDWORD maximumComponentLength,
                                   LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                                   DWORD fileSystemNameSize) {
  fake::World& world = TheWorld();
  world.Record(L"GetVolumeInformationByHandleW file#" + std::to_wstring(IdOf(file)));
  if (world.Failure("GetVolumeInformationByHandleW")) {
    return FALSE;
  }
  const fake::OpenFile* open = FileOf(world, file, L"GetVolumeInformationByHandleW");
  if (open == nullptr) {
    return FALSE;
  }
  auto stated = world.security.volumeFlags.find(DriveOf(open->path));
  const DWORD flags =
      stated != world.security.volumeFlags.end() ? stated->second : fake::kLocalVolumeFlags;
  const std::wstring system = (flags & FILE_PERSISTENT_ACLS) != 0 ? L"NTFS" : L"FAT32";
  if (volumeName != nullptr && volumeNameSize > 0) volumeName[0] = L'\0';
  if (serialNumber != nullptr) *serialNumber = DriveOf(open->path);
  if (maximumComponentLength != nullptr) *maximumComponentLength = 255;
  if (fileSystemFlags != nullptr) *fileSystemFlags = flags;
  if (fileSystemName != nullptr) {
    if (fileSystemNameSize <= system.size()) {
      world.lastError = ERROR_BAD_LENGTH;
      return FALSE;
    }
    system.copy(fileSystemName, system.size());
    fileSystemName[system.size()] = L'\0';
  }
  world.Succeeded();
  return TRUE;
}

// A root needs its trailing backslash; anything else is no root. A drive is there when its type
// is stated, when something is on it, or when it is the system's.
UINT GetDriveTypeW(LPCWSTR rootPath) {
  fake::World& world = TheWorld();
  const std::wstring root = rootPath != nullptr ? rootPath : L"";
  world.Record(L"GetDriveTypeW " + root);
  if (root.size() == 3 && root[1] == L':' && root[2] == L'\\') {
    const wchar_t drive = DriveOf(root);
    auto stated = world.security.driveTypes.find(drive);
    if (stated != world.security.driveTypes.end()) {
      return stated->second;
    }
    auto below = world.files.lower_bound(root);
    const bool used = below != world.files.end() && DriveOf(below->first) == drive;
    return used || drive == L'C' ? static_cast<UINT>(DRIVE_FIXED)
                                 : static_cast<UINT>(DRIVE_NO_ROOT_DIR);
  }
  if (root.compare(0, 2, L"\\\\") == 0 && root.back() == L'\\') {
    return DRIVE_REMOTE;
  }
  return DRIVE_NO_ROOT_DIR;
}

// The descriptor is the system's own block, made from the stated SDDL; the caller frees it with
// LocalFree. Reading it needs READ_CONTROL on the handle.
DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION information,
                      PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                      PSECURITY_DESCRIPTOR* descriptor) {
  fake::World& world = TheWorld();
  world.Record(L"GetSecurityInfo file#" + std::to_wstring(IdOf(handle)) + L" information=" +
               std::to_wstring(information));
  if (world.Failure("GetSecurityInfo")) {
    return world.lastError;
  }
  const fake::OpenFile* open = FileOf(world, handle, L"GetSecurityInfo");
  if (open == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  if (objectType != SE_FILE_OBJECT || descriptor == nullptr ||
      (information & ~static_cast<SECURITY_INFORMATION>(OWNER_SECURITY_INFORMATION |
                                                        DACL_SECURITY_INFORMATION)) != 0) {
    world.misuse.push_back(L"GetSecurityInfo other than owner and DACL of a file: not scripted");
    return ERROR_INVALID_PARAMETER;
  }
  if ((open->access & READ_CONTROL) == 0) {
    return ERROR_ACCESS_DENIED;
  }
  // The descriptor of what the handle is on: a followed link's target.
  const fake::ObjectSecurity& security = SecurityOf(world, RealPathOf(world, *open));
  const std::wstring ownerSid = security.owner.empty() ? DefaultOwner(world) : security.owner;
  const std::wstring daclText = security.dacl.empty()
                                    ? L"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + ownerSid + L")"
                                    : security.dacl;
  PSECURITY_DESCRIPTOR made = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          (L"O:" + ownerSid + daclText).c_str(), SDDL_REVISION_1, &made, nullptr)) {
    world.misuse.push_back(L"the test stated a descriptor that is no SDDL: O:" + ownerSid + daclText);
    return ERROR_INVALID_PARAMETER;
  }
  const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(made);
  world.open[id] = L"local";
  world.Record(L"open local#" + std::to_wstring(id));
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  PSID madeOwner = nullptr;
  PACL madeDacl = nullptr;
  ::GetSecurityDescriptorOwner(made, &madeOwner, &defaulted);
  ::GetSecurityDescriptorDacl(made, &present, &madeDacl, &defaulted);
  if (owner != nullptr) *owner = (information & OWNER_SECURITY_INFORMATION) != 0 ? madeOwner : nullptr;
  if (dacl != nullptr) {
    *dacl = (information & DACL_SECURITY_INFORMATION) != 0 && present ? madeDacl : nullptr;
  }
  if (group != nullptr) *group = nullptr;
  if (sacl != nullptr) *sacl = nullptr;
  *descriptor = made;
  return ERROR_SUCCESS;
}

// Answers null when the block is freed, the block itself when it is not.
HLOCAL LocalFree(HLOCAL memory) {
  fake::World& world = TheWorld();
  const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(memory);
  world.Record(L"LocalFree local#" + std::to_wstring(id));
  if (memory == nullptr) {
    return nullptr;
  }
  if (!world.CloseHandle(L"local", id)) {
    world.lastError = ERROR_INVALID_HANDLE;
    return memory;
  }
  ::LocalFree(memory);
  return nullptr;
}

// Walking an ACL and comparing SIDs read only the caller's memory: the system's own calls, and
// the last error they leave.
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace) {
  fake::World& world = TheWorld();
  const BOOL read = ::GetAce(acl, index, ace);
  if (read) {
    world.Succeeded();
  } else {
    world.lastError = ::GetLastError();
  }
  return read;
}

BOOL EqualSid(PSID first, PSID second) {
  fake::World& world = TheWorld();
  const BOOL equal = ::EqualSid(first, second);
  if (equal) {
    world.Succeeded();
  } else {
    world.lastError = ::GetLastError();
  }
  return equal;
}

HANDLE GetCurrentThread() { return kCurrentThread; }

HANDLE GetCurrentProcess() { return kCurrentProcess; }

BOOL OpenThreadToken(HANDLE thread, DWORD desiredAccess, BOOL openAsSelf, PHANDLE token) {
  fake::World& world = TheWorld();
  world.Record(L"OpenThreadToken access=" + Hex(desiredAccess) +
               L" self=" + std::to_wstring(openAsSelf));
  if (world.Failure("OpenThreadToken")) {
    return FALSE;
  }
  if (thread != kCurrentThread) {
    world.misuse.push_back(L"OpenThreadToken of another thread: not scripted");
    world.lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  if (world.security.threadUser.empty()) {
    world.lastError = ERROR_NO_TOKEN;
    return FALSE;
  }
  const std::uintptr_t id = world.OpenHandle(L"token");
  world.security.tokens[id] = fake::OpenToken{world.security.threadUser, desiredAccess};
  *token = reinterpret_cast<HANDLE>(id);
  world.Succeeded();
  return TRUE;
}

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
  fake::World& world = TheWorld();
  world.Record(L"OpenProcessToken access=" + Hex(desiredAccess));
  if (world.Failure("OpenProcessToken")) {
    return FALSE;
  }
  if (process != kCurrentProcess) {
    world.misuse.push_back(L"OpenProcessToken of another process: not scripted");
    world.lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  const std::uintptr_t id = world.OpenHandle(L"token");
  world.security.tokens[id] = fake::OpenToken{world.security.processUser, desiredAccess};
  *token = reinterpret_cast<HANDLE>(id);
  world.Succeeded();
  return TRUE;
}

// TokenUser and TokenOwner, which need TOKEN_QUERY: the record, then the SID behind it in the same
// buffer. A buffer too small gets ERROR_INSUFFICIENT_BUFFER and the size it needs.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass,
                         LPVOID information, DWORD informationLength, PDWORD returnLength) {
  fake::World& world = TheWorld();
  world.Record(L"GetTokenInformation token#" + std::to_wstring(IdOf(token)) + L" class=" +
               std::to_wstring(informationClass) + L" bytes=" + std::to_wstring(informationLength));
  if (world.Failure("GetTokenInformation")) {
    return FALSE;
  }
  auto found = world.security.tokens.find(IdOf(token));
  if (!world.IsOpen(L"token", IdOf(token)) || found == world.security.tokens.end()) {
    world.misuse.push_back(L"GetTokenInformation on a handle that is not an open token");
    world.lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  if ((informationClass != TokenUser && informationClass != TokenOwner) || returnLength == nullptr) {
    world.misuse.push_back(L"GetTokenInformation other than TokenUser or TokenOwner: not scripted");
    world.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  const fake::OpenToken& open = found->second;
  if ((open.access & TOKEN_QUERY) == 0) {
    world.lastError = ERROR_ACCESS_DENIED;
    return FALSE;
  }
  const std::wstring sidText = informationClass == TokenUser ? open.user
                               : open.user == world.security.processUser ? DefaultOwner(world)
                                                                          : open.user;
  PSID sid = nullptr;
  ::ConvertStringSidToSidW(sidText.c_str(), &sid);
  const DWORD sidBytes = ::GetLengthSid(sid);
  const DWORD header = informationClass == TokenUser ? sizeof(TOKEN_USER) : sizeof(TOKEN_OWNER);
  *returnLength = header + sidBytes;
  if (informationLength < header + sidBytes || information == nullptr) {
    ::LocalFree(sid);
    world.lastError = ERROR_INSUFFICIENT_BUFFER;
    return FALSE;
  }
  unsigned char* bytes = static_cast<unsigned char*>(information);
  ::CopySid(sidBytes, bytes + header, sid);
  ::LocalFree(sid);
  if (informationClass == TokenUser) {
    TOKEN_USER* user = static_cast<TOKEN_USER*>(information);
    user->User.Sid = bytes + header;
    user->User.Attributes = 0;
  } else {
    static_cast<TOKEN_OWNER*>(information)->Owner = bytes + header;
  }
  world.Succeeded();
  return TRUE;
}

}  // namespace platform
