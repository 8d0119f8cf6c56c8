#include "harness/machine_guard.h"

#include <windows.h>

#include <cstring>

#include "harness/installation.h"

namespace e2e {

const char kChangesThisMachineVariable[] = "CORVANE_E2E_CHANGES_THIS_MACHINE";
const char kChangesThisMachineConsent[] = "yes";

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string RefusalToRun(bool underWine, const char* optIn, const char* who) {
  if (underWine || (optIn != nullptr && std::strcmp(optIn, kChangesThisMachineConsent) == 0)) {
    return "";
  }
  const std::wstring code(kCorvaneUpgradeCode);
  return std::string("Not run: this is not a Wine prefix, and ") + who +
         " change the machine they run on.\n"
         "On this machine they would, among these:\n"
         "  - create, reconfigure and delete the services \"Corvane\" (a real one is deleted first) and\n"
         "    \"CorvaneContract<process id>\";\n"
         "  - install and uninstall products of Corvane's UpgradeCode " +
         std::string(code.begin(), code.end()) +
         ": an installed Corvane is uninstalled;\n"
         "  - write and delete C:\\Program Files\\Corvane and C:\\Program Files (x86)\\Corvane;\n"
         "  - write and delete keys under HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\n"
         "    and HKEY_LOCAL_MACHINE\\SOFTWARE, in the 64-bit and the 32-bit view;\n"
         "  - move System32\\msiexec.exe away for a few seconds (e2e.action_server);\n"
         "  - create and delete folders under %TEMP%.\n"
         "Run them in a virtual machine made for it and set " +
         kChangesThisMachineVariable + "=" + kChangesThisMachineConsent + " there.\n";
}

}  // namespace e2e
