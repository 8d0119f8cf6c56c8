#include "harness/installation.h"

#include <msi.h>
#include <tlhelp32.h>

#include <iostream>
#include <set>

#include <gtest/gtest.h>

#include "harness/action_server_watch.h"
#include "harness/box_watcher.h"
#include "harness/engine_log.h"
#include "harness/message_capture.h"
#include "harness/program_deadline.h"

namespace e2e {

const wchar_t kCorvaneUpgradeCode[] = L"{6F3B2C1D-8E4A-4B5C-9D7E-2A1B3C4D5E6F}";

// The one known cause of a hang, a custom-action server that never comes, is let go far sooner
// (ActionServerWatch); this is for whatever else may hang.
const DWORD kInstallationDeadlineMs = 240000;

namespace {

// The log modes of msiexec /l*v.
const DWORD kVerboseLogModes = INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR | INSTALLLOGMODE_WARNING |
                               INSTALLLOGMODE_USER | INSTALLLOGMODE_INFO | INSTALLLOGMODE_RESOLVESOURCE |
                               INSTALLLOGMODE_OUTOFDISKSPACE | INSTALLLOGMODE_ACTIONSTART |
                               INSTALLLOGMODE_ACTIONDATA | INSTALLLOGMODE_COMMONDATA |
                               INSTALLLOGMODE_PROPERTYDUMP | INSTALLLOGMODE_VERBOSE;

struct InstallationWatch {
  HANDLE returned;
  const std::wstring* logPath;
  DWORD deadlineMs;
  OnDeadline onDeadline;
  volatile LONG ended;
};

// Every process this one started, and theirs: custom-action servers, programs an action runs.
std::set<DWORD> StartedProcesses() {
  std::set<DWORD> started{GetCurrentProcessId()};
  for (size_t before = 0; before != started.size();) {
    before = started.size();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) break;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      if (started.count(entry.th32ParentProcessID) != 0) started.insert(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
  }
  started.erase(GetCurrentProcessId());
  return started;
}

void EndStartedProcesses() {
  for (DWORD id : StartedProcesses()) {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (process == nullptr) continue;
    TerminateProcess(process, ERROR_TIMEOUT);
    CloseHandle(process);
  }
}

// How long an engine whose processes were ended gets to return before the program ends anyway.
const DWORD kReturnAfterEndingMs = 60000;

// Past the deadline: the engine's processes are ended, once a second, until its call returns; a test
// program ends at once, or any program whose engine does not return even then, with the engine's
// log tail rather than hanging until something kills it without a word (the log stays, since no
// listener runs after this).
DWORD WINAPI WatchInstallation(LPVOID parameter) {
  InstallationWatch* watch = static_cast<InstallationWatch*>(parameter);
  if (WaitForSingleObject(watch->returned, watch->deadlineMs) != WAIT_TIMEOUT) return 0;
  if (watch->onDeadline == OnDeadline::kEndItsProcesses) {
    InterlockedExchange(&watch->ended, 1);
    for (DWORD waited = 0; waited < kReturnAfterEndingMs; waited += 1000) {
      EndStartedProcesses();
      if (WaitForSingleObject(watch->returned, 1000) != WAIT_TIMEOUT) return 0;
    }
  }
  std::cout << "-- MsiInstallProductW has not returned in " << watch->deadlineMs / 1000
            << " s; the engine log so far, kept: " << std::string(watch->logPath->begin(), watch->logPath->end())
            << "\n";
  const std::vector<std::string> tail = EngineLogTail(*watch->logPath, 30);
  // Wine's engine may hold the file without sharing it for reading until it returns.
  if (tail.empty()) std::cout << "   (not readable while the engine holds it)\n";
  for (const std::string& line : tail) std::cout << "   " << line << "\n";
  std::cout.flush();
  TerminateProcess(GetCurrentProcess(), ERROR_TIMEOUT);
  return 0;
}

InstallOutcome InstallOnce(const std::wstring& packagePath, const std::wstring& commandLine, DWORD deadlineMs,
                           OnDeadline onDeadline) {
  InstallOutcome outcome{ERROR_INSTALL_FAILURE, {}, NextEngineLogPath()};
  InstallationWatch watch{CreateEventW(nullptr, TRUE, FALSE, nullptr), &outcome.logPath, deadlineMs, onDeadline, 0};
  const HANDLE watcher = CreateThread(nullptr, 0, WatchInstallation, &watch, 0, nullptr);
  MsiEnableLogW(kVerboseLogModes, outcome.logPath.c_str(), 0);
  BeginCapture(&outcome.lines);
  {
    const Waiting waiting(L"MsiInstallProductW of " + packagePath + L" with \"" + commandLine + L"\" (its engine log: " +
                          outcome.logPath + L")");
    outcome.answer = MsiInstallProductW(packagePath.c_str(), commandLine.c_str());
  }
  EndCapture();
  ExpectNoUnexpectedBox();
  MsiEnableLogW(0, nullptr, 0);
  SetEvent(watch.returned);
  if (watcher != nullptr) {
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
  }
  CloseHandle(watch.returned);
  outcome.hung = watch.ended != 0;
  return outcome;
}

// The attempts an installation gets in all when its custom-action server never comes.
const int kAttemptsWithoutAServer = 3;

std::vector<std::wstring> InstalledProducts() {
  std::vector<std::wstring> products;
  WCHAR productCode[39] = {};
  for (DWORD index = 0; MsiEnumProductsW(index, productCode) == ERROR_SUCCESS; ++index) {
    products.push_back(productCode);
  }
  return products;
}

}  // namespace

// Only the proven limit is tried again, and only once the failed attempt is shown to have changed
// nothing: the engine fails it before the library's first action runs.
InstallOutcome InstallPackage(const std::wstring& packagePath, const std::wstring& commandLine, DWORD deadlineMs,
                              OnDeadline onDeadline) {
  const std::vector<std::wstring> productsBefore = InstalledProducts();
  for (int attempt = 1;; ++attempt) {
    const ActionServerWatch server;
    InstallOutcome outcome = InstallOnce(packagePath, commandLine, deadlineMs, onDeadline);
    if (!server.ServerNeverCame() || attempt == kAttemptsWithoutAServer) return outcome;
    EXPECT_EQ(outcome.answer, static_cast<UINT>(ERROR_INSTALL_FAILURE))
        << "an installation whose custom-action server never came did not fail";
    EXPECT_EQ(InstalledProducts(), productsBefore)
        << "an installation whose custom-action server never came changed the installed products";
    std::cout << "-- installing again, attempt " << attempt + 1 << " of " << kAttemptsWithoutAServer << "\n";
  }
}

std::vector<std::wstring> ProductsOf(const wchar_t* upgradeCode) {
  std::vector<std::wstring> products;
  WCHAR productCode[39] = {};
  for (DWORD index = 0; MsiEnumRelatedProductsW(upgradeCode, 0, index, productCode) == ERROR_SUCCESS;
       ++index) {
    products.push_back(productCode);
  }
  return products;
}

int RemoveProductsOf(const wchar_t* upgradeCode) {
  const std::vector<std::wstring> products = ProductsOf(upgradeCode);
  MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  for (const std::wstring& product : products) {
    MsiEnableLogW(kVerboseLogModes, NextEngineLogPath().c_str(), 0);
    MsiConfigureProductW(product.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT);
  }
  MsiEnableLogW(0, nullptr, 0);
  return static_cast<int>(products.size());
}

namespace {

// "Action start H:MM:SS: NAME."
bool StartsAction(const std::wstring& line, const std::wstring& action) {
  return line.rfind(L"Action start ", 0) == 0 && line.size() > action.size() + 1 &&
         line.compare(line.size() - action.size() - 1, action.size() + 1, action + L".") == 0;
}

}  // namespace

bool ActionStarted(const InstallOutcome& outcome, const std::wstring& action) {
  for (const std::wstring& line : outcome.lines) {
    if (StartsAction(line, action)) return true;
  }
  return false;
}

std::vector<std::wstring> ActionLines(const InstallOutcome& outcome, const std::wstring& action) {
  std::vector<std::wstring> lines;
  bool inside = false;
  for (const std::wstring& line : outcome.lines) {
    if (line.rfind(L"Action start ", 0) == 0) {
      inside = StartsAction(line, action);
      continue;
    }
    if (line.rfind(L"Action ended ", 0) == 0) {
      inside = false;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

}  // namespace e2e
