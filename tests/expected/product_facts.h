#pragma once
// The product's texts and limits as the tests expect them, each stated once: the unit, platform and
// end-to-end tiers, the benchmarks and the package check read them here, never from the product's
// own code, so a change of the product that this file does not share fails a test. The README's
// figures are checked against this file (tests/readme/readme_facts_test.py), and the build reads
// kMinimumVersion and kCheckerTimeLimitMs from it (product_facts.cmake): keep those two lines in
// their one-line form.
#include <windows.h>

#include <string>

namespace expected {

// --- the warning box ---

inline const wchar_t kCaption[] = L"Corvane MongoDB Upgrade";

inline const wchar_t kNotInstalledText[] =
    L"The Corvane MongoDB Upgrade tool cannot continue; the Corvane service is not installed.";
inline const wchar_t kNoMemoryText[] =
    L"The Corvane MongoDB Upgrade tool cannot continue; not enough memory to read the Corvane "
    L"service configuration.";
inline const wchar_t kUnreadableText[] =
    L"The Corvane MongoDB Upgrade tool cannot continue; the Corvane service could not be read, or "
    L"Corvane.Host.exe was not found at the path configured for the service.";
inline const wchar_t kNotVerifiedText[] =
    L"The Corvane MongoDB Upgrade tool cannot continue; the installed Corvane could not be "
    L"verified.";

// --- the minimum version ---

struct Version {
  WORD major, minor, build, revision;
};

inline constexpr Version kMinimumVersion = {6, 9, 5, 0};

// The two halves of a file version (VS_FIXEDFILEINFO's dwFileVersionMS and dwFileVersionLS).
constexpr DWORD MostSignificant(Version version) { return (DWORD{version.major} << 16) | version.minor; }
constexpr DWORD LeastSignificant(Version version) { return (DWORD{version.build} << 16) | version.revision; }

// All four parts, as the log names a version: "6.9.5.0".
inline std::wstring VersionText(Version version) {
  return std::to_wstring(version.major) + L"." + std::to_wstring(version.minor) + L"." +
         std::to_wstring(version.build) + L"." + std::to_wstring(version.revision);
}

// The minimum as the box names it, as people say a version: a revision of 0 left out ("6.9.5").
inline std::wstring MinimumInTheBox() {
  const std::wstring full = VersionText(kMinimumVersion);
  return kMinimumVersion.revision == 0 ? full.substr(0, full.rfind(L'.')) : full;
}

// The box of a host below the minimum, for the version found ("6.9.4.2").
inline std::wstring IncompatibleText(const std::wstring& version) {
  return L"Incompatible Corvane version detected (" + version + L").\n\nThis MongoDB upgrade requires Corvane " +
         MinimumInTheBox() + L" or later.\n\nPlease contact support to obtain the correct update installer for your "
         L"version.";
}

// --- the gate's lines ---

inline std::wstring GateLine(const std::wstring& text) { return L"VerifyCorvaneMinVersion: " + text; }

inline const wchar_t kGateBegin[] = L"Begin VerifyCorvaneMinVersion";
inline const wchar_t kGateEnd[] = L"End VerifyCorvaneMinVersion (OK)";

inline std::wstring FileVersionLine(const std::wstring& version) {
  return GateLine(L"file version " + version + L" (minimum required " + VersionText(kMinimumVersion) + L")");
}

inline std::wstring BelowMinimumLine() { return GateLine(L"version below minimum; aborting install."); }
inline std::wstring ResolutionFailedLine() { return GateLine(L"host resolution failed; aborting install."); }

// The line an unattended run (CORVANE_NO_BOX=1) logs in place of a box: its text on one line, each
// pair of line feeds one blank.
inline std::wstring NoBoxLine(std::wstring boxText) {
  for (size_t at = boxText.find(L"\n\n"); at != std::wstring::npos; at = boxText.find(L"\n\n", at)) {
    boxText.replace(at, 2, L" ");
  }
  return GateLine(L"CORVANE_NO_BOX=1, no box shown: " + boxText);
}

// --- the checker's time limit ---

// How long the checker may run, and how long a terminated checker is then waited for.
inline constexpr DWORD kCheckerTimeLimitMs = 120000;
inline constexpr DWORD kCheckerEndWaitMs = 5000;

inline const wchar_t kCheckerTimedOutLine[] = L"RunDbvetterLaunch: Dbvetter timed out";

}  // namespace expected
