#include "version_gate/minimum_version.h"

#include "foundation/bounded_text.h"
#include "foundation/session.h"
#include "platform/platform.h"
#include "version_gate/host_resolution.h"
#include "version_gate/warning_box.h"

namespace {

constexpr size_t kLogLineCapacity = 512;
static_assert(kLogLineCapacity - 1 <= kLongestLogLine,
              "LogInfo carries every line of these buffers whole");
constexpr size_t kUserMessageCapacity = 1024;

const WCHAR kNotInstalledText[] =
    L"The Corvane MongoDB Upgrade tool cannot continue; the Corvane service is not installed.";
const WCHAR kNoMemoryText[] =
    L"The Corvane MongoDB Upgrade tool cannot continue; not enough memory to read the Corvane "
    L"service configuration.";
const WCHAR kUnreadableText[] =
    L"The Corvane MongoDB Upgrade tool cannot continue; the Corvane service could not be read, or "
    L"Corvane.Host.exe was not found at the path configured for the service.";
const WCHAR kNotVerifiedText[] =
    L"The Corvane MongoDB Upgrade tool cannot continue; the installed Corvane could not be "
    L"verified.";
// Its directives: the version found, then the minimum as the box names it.
const WCHAR kIncompatibleFormat[] =
    L"Incompatible Corvane version detected (%u.%u.%u.%u).\n\n"
    L"This MongoDB upgrade requires Corvane %s or later.\n\n"
    L"Please contact support to obtain the correct update installer for your version.";
// "65535.65535.65535.65535" and the terminator.
constexpr size_t kVersionTextCapacity = 24;

// A version as people say it, a revision of 0 left out: 6.9.5.0 is "6.9.5".
void FormatVersionAsSaid(WCHAR* text, unsigned major, unsigned minor, unsigned build,
                         unsigned revision) {
  if (revision == 0) {
    FormatBounded(text, kVersionTextCapacity, L"%u.%u.%u", major, minor, build);
  } else {
    FormatBounded(text, kVersionTextCapacity, L"%u.%u.%u.%u", major, minor, build, revision);
  }
}

UINT AbortUnresolved(MSIHANDLE session, HostResolution resolution) {
  const WCHAR* text = kUnreadableText;
  UINT answer = ERROR_SERVICE_NOT_ACTIVE;
  if (resolution == HostResolution::ServiceMissing) {
    text = kNotInstalledText;
    answer = ERROR_SERVICE_DOES_NOT_EXIST;
  } else if (resolution == HostResolution::OutOfMemory) {
    text = kNoMemoryText;
    answer = ERROR_NOT_ENOUGH_MEMORY;
  }
  WarnUser(session, text);
  LogInfo(session, L"VerifyCorvaneMinVersion: host resolution failed; aborting install.");
  return answer;
}

// The system's reader follows the lengths the resource declares, so a damaged resource can make it
// answer a place outside the block, or inside it where the read wrote nothing: only a whole fixed
// file information within the block, with its signature, holds a file version.
bool HoldsFixedInfo(const void* block, DWORD blockSize, const VS_FIXEDFILEINFO* fixedInfo) {
  const UINT_PTR start = reinterpret_cast<UINT_PTR>(block);
  const UINT_PTR at = reinterpret_cast<UINT_PTR>(fixedInfo);
  if (at < start || at - start > blockSize) {
    return false;
  }
  if (blockSize - (at - start) < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  return fixedInfo->dwSignature == VS_FFI_SIGNATURE;
}

struct FileVersion {
  DWORD ms;
  DWORD ls;
};

// Reads the file version from the host program's version resource. On failure the user has been
// warned and the line logged, and the answer is the action's; on success it is ERROR_SUCCESS.
UINT ReadFileVersion(MSIHANDLE session, const WCHAR* hostPath, FileVersion* version) {
  DWORD unusedHandle = 0;
  const DWORD size = platform::GetFileVersionInfoSizeW(hostPath, &unusedHandle);
  if (size == 0 || size > kVersionBlockLimit) {
    WarnUser(session, kNotVerifiedText);
    LogInfo(session, L"VerifyCorvaneMinVersion: GetFileVersionInfoSizeW failed; aborting install.");
    return ERROR_FILE_NOT_FOUND;
  }

  void* block = platform::HeapAlloc(platform::GetProcessHeap(), 0, size);
  if (block == nullptr) {
    WarnUser(session, kNotVerifiedText);
    LogInfo(session, L"VerifyCorvaneMinVersion: out of memory reading version; aborting install.");
    return ERROR_NOT_ENOUGH_MEMORY;
  }

  // The block is freed before any box: the user may leave the box open for a long time.
  if (!platform::GetFileVersionInfoW(hostPath, 0, size, block)) {
    platform::HeapFree(platform::GetProcessHeap(), 0, block);
    WarnUser(session, kNotVerifiedText);
    LogInfo(session, L"VerifyCorvaneMinVersion: GetFileVersionInfoW failed; aborting install.");
    return ERROR_FILE_NOT_FOUND;
  }

  // A root block whose value is shorter than the fixed file information, or that lies outside the
  // block, counts as no root block at all.
  VS_FIXEDFILEINFO* fixedInfo = nullptr;
  UINT fixedInfoLength = 0;
  const BOOL queried =
      platform::VerQueryValueW(block, L"\\", reinterpret_cast<LPVOID*>(&fixedInfo), &fixedInfoLength);
  if (!queried || fixedInfo == nullptr || fixedInfoLength < sizeof(VS_FIXEDFILEINFO) ||
      !HoldsFixedInfo(block, size, fixedInfo)) {
    platform::HeapFree(platform::GetProcessHeap(), 0, block);
    WarnUser(session, kNotVerifiedText);
    LogInfo(session, L"VerifyCorvaneMinVersion: VerQueryValue failed; aborting install.");
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  }

  version->ms = fixedInfo->dwFileVersionMS;
  version->ls = fixedInfo->dwFileVersionLS;
  platform::HeapFree(platform::GetProcessHeap(), 0, block);
  return ERROR_SUCCESS;
}

}  // namespace

bool MeetsMinimumVersion(DWORD fileVersionMs, DWORD fileVersionLs) {
  if (fileVersionMs != kMinimumVersionMs) {
    return fileVersionMs > kMinimumVersionMs;
  }
  return fileVersionLs >= kMinimumVersionLs;
}

UINT VerifyMinimumHostVersion(MSIHANDLE session) {
  LogInfo(session, L"Begin VerifyCorvaneMinVersion");

  WCHAR hostPath[kHostPathCapacity] = {};
  const HostResolution resolution = ResolveServiceHost(session, hostPath);
  if (resolution != HostResolution::Found) {
    return AbortUnresolved(session, resolution);
  }

  WCHAR logLine[kLogLineCapacity] = {};
  FormatBounded(logLine, kLogLineCapacity, L"VerifyCorvaneMinVersion: checking %s", hostPath);
  LogInfo(session, logLine);

  FileVersion version = {0, 0};
  const UINT readAnswer = ReadFileVersion(session, hostPath, &version);
  if (readAnswer != ERROR_SUCCESS) {
    return readAnswer;
  }

  const unsigned major = HIWORD(version.ms);
  const unsigned minor = LOWORD(version.ms);
  const unsigned build = HIWORD(version.ls);
  const unsigned revision = LOWORD(version.ls);
  FormatBounded(logLine, kLogLineCapacity,
                L"VerifyCorvaneMinVersion: file version %u.%u.%u.%u (minimum required %u.%u.%u.%u)",
                major, minor, build, revision, unsigned{kMinimumMajor}, unsigned{kMinimumMinor},
                unsigned{kMinimumBuild}, unsigned{kMinimumRevision});
  LogInfo(session, logLine);

  if (MeetsMinimumVersion(version.ms, version.ls)) {
    LogInfo(session, L"End VerifyCorvaneMinVersion (OK)");
    return ERROR_SUCCESS;
  }

  WCHAR minimum[kVersionTextCapacity] = {};
  FormatVersionAsSaid(minimum, kMinimumMajor, kMinimumMinor, kMinimumBuild, kMinimumRevision);
  WCHAR userMessage[kUserMessageCapacity] = {};
  FormatBounded(userMessage, kUserMessageCapacity, kIncompatibleFormat, major, minor, build,
                revision, minimum);
  WarnUser(session, userMessage);
  LogInfo(session, L"VerifyCorvaneMinVersion: version below minimum; aborting install.");
  return ERROR_OLD_WIN_VERSION;
}

extern "C" UINT __stdcall VerifyCorvaneMinVersion(MSIHANDLE session) {
  return VerifyMinimumHostVersion(session);
}
