#pragma once
// Whole installations by the real engine (MsiInstallProductW, no UI), as msiexec /qn runs them,
// with every informational line captured and the engine's verbose log written (engine_log.h).
#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

// The UpgradeCode that Corvane and the upgrade package share.
extern const wchar_t kCorvaneUpgradeCode[];

struct InstallOutcome {
  UINT answer;
  std::vector<std::wstring> lines;  // all informational lines, the engine's framing included
  std::wstring logPath;             // the engine's verbose log of this installation
  bool hung = false;                // its deadline passed and the processes it started were ended
};

// An installation takes seconds; one that has not returned after this long never will.
extern const DWORD kInstallationDeadlineMs;

// What an installation past its deadline does: end this program with the engine's log tail (a test
// program, which CTest would otherwise kill without a word), or end the processes the installation
// started, so that the engine's call fails and returns and the caller goes on (the package check).
enum class OnDeadline { kEndProgram, kEndItsProcesses };

// Installs the package with the given property settings ("NAME=value NAME2=\"a b\"").
InstallOutcome InstallPackage(const std::wstring& packagePath, const std::wstring& commandLine,
                              DWORD deadlineMs = kInstallationDeadlineMs,
                              OnDeadline onDeadline = OnDeadline::kEndProgram);

// Uninstalls every installed product of that UpgradeCode, each with a verbose log; answers how
// many were installed.
int RemoveProductsOf(const wchar_t* upgradeCode);
std::vector<std::wstring> ProductsOf(const wchar_t* upgradeCode);

// Whether the engine started that action in the installation.
bool ActionStarted(const InstallOutcome& outcome, const std::wstring& action);

// The lines an action logged between the engine's "Action start" and "Action ended" lines for it.
std::vector<std::wstring> ActionLines(const InstallOutcome& outcome, const std::wstring& action);

}  // namespace e2e
