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
};

// Installs the package with the given property settings ("NAME=value NAME2=\"a b\"").
InstallOutcome InstallPackage(const std::wstring& packagePath, const std::wstring& commandLine);

// Uninstalls every installed product of that UpgradeCode, each with a verbose log; answers how
// many were installed.
int RemoveProductsOf(const wchar_t* upgradeCode);
std::vector<std::wstring> ProductsOf(const wchar_t* upgradeCode);

// Whether the engine started that action in the installation.
bool ActionStarted(const InstallOutcome& outcome, const std::wstring& action);

// The lines an action logged between the engine's "Action start" and "Action ended" lines for it.
std::vector<std::wstring> ActionLines(const InstallOutcome& outcome, const std::wstring& action);

}  // namespace e2e
