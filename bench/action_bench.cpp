// How long each action takes inside a real installer session, called through its export with the
// session handle, in a prepared world where it runs its main path; and the size of the DLL.
// Prints one line per measurement, and fails when a budget is exceeded.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "harness/engine_session.h"
#include "harness/machine_guard.h"
#include "harness/real_state.h"

namespace {

// The DLL travels inside every package, and the actions run once per installation: a person must
// not notice them. Under Wine the version gate's time is mostly the service manager's round trips,
// and the checker launch's is starting a process.
constexpr long kDllSizeBudgetBytes = 40 * 1024;
constexpr double kActionBudgetMicroseconds = 20000;
constexpr double kCheckerLaunchBudgetMicroseconds = 250000;

struct Result {
  std::string name;
  int calls;
  double medianMicroseconds;
  double p95Microseconds;
  double budgetMicroseconds;
};

// Times each call alone; prepare, when given, runs before each call outside the timing.
Result Measure(const std::string& name, int calls, double budget, const std::function<UINT()>& call,
               const std::function<void()>& prepare = nullptr) {
  std::vector<double> samples;
  UINT answer = 0;
  for (int index = 0; index < calls; ++index) {
    if (prepare) prepare();
    const auto start = std::chrono::steady_clock::now();
    answer |= call();
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  if (answer != 0) std::fprintf(stderr, "%s answered a failure during the run\n", name.c_str());
  std::sort(samples.begin(), samples.end());
  return Result{name, calls, samples[samples.size() / 2], samples[samples.size() * 95 / 100], budget};
}

long FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<long>(data.nFileSizeLow);
}

}  // namespace

int main() {
  // It deletes any service named Corvane: never on a machine that did not ask for it.
  const std::string refusal =
      e2e::RefusalToRun(e2e::UnderWine(), std::getenv(e2e::kChangesThisMachineVariable), "the benchmarks");
  if (!refusal.empty()) {
    std::fputs(refusal.c_str(), stderr);
    return 1;
  }
  bool withinBudget = true;
  const long dllBytes = FileSize(e2e::ArtifactPath(L"CorvaneNativeCA.dll"));
  std::printf("%-40s %10ld bytes   (budget %ld)\n", "CorvaneNativeCA.dll size", dllBytes, kDllSizeBudgetBytes);
  withinBudget = withinBudget && dllBytes > 0 && dllBytes <= kDllSizeBudgetBytes;

  e2e::ScopedFolder host(L"Corvane Bench Host");
  host.CopyIn(e2e::ArtifactPath(L"host_at_minimum.exe"), L"Corvane.Host.exe");
  e2e::ScopedService service(L"Corvane", L"\"" + host.PathOf(L"Corvane.Host.exe") + L"\" -service");
  e2e::ScopedFolder tools(L"Corvane Bench Tools");
  tools.CopyIn(e2e::ArtifactPath(L"dbvetter_standin.exe"), L"Dbvetter.exe");
  const std::wstring productCode = L"{0B1C2D3E-4F5A-4B6C-8D7E-9F0A1B2C3D4E}";
  e2e::ScopedUninstallKey key64(productCode, KEY_WOW64_64KEY, L"6.9.5.0", host.Path());
  e2e::ScopedUninstallKey key32(productCode, KEY_WOW64_32KEY, L"6.9.4.0", host.Path());

  e2e::EngineSession session;
  if (session.OpenResult() != ERROR_SUCCESS) {
    std::fprintf(stderr, "the package did not open (%u)\n", session.OpenResult());
    return 1;
  }
  session.SetProperty(L"OLDPRODUCTS", productCode);
  session.SetProperty(L"APPDIR", host.Path() + L"\\");
  session.SetProperty(L"AI_DBVETTER.EXE", tools.PathOf(L"Dbvetter.exe"));

  std::vector<Result> results;
  results.push_back(Measure("VerifyCorvaneMinVersion", 200, kActionBudgetMicroseconds,
                            [&] { return session.CallExport("VerifyCorvaneMinVersion").answer; }));
  results.push_back(Measure("SetStampUpgradeData", 200, kActionBudgetMicroseconds,
                            [&] { return session.CallExport("SetStampUpgradeData").answer; }));
  // Each call renames the configuration away, so it is written anew before each one.
  results.push_back(Measure(
      "PreserveHostExeConfig", 200, kActionBudgetMicroseconds,
      [&] { return session.CallExport("PreserveHostExeConfig").answer; },
      [&] { host.Write(L"Corvane.Host.exe.config", "<configuration/>"); }));
  results.push_back(Measure("RunDbvetterLaunch", 20, kCheckerLaunchBudgetMicroseconds,
                            [&] { return session.CallExport("RunDbvetterLaunch").answer; }));

  for (const Result& result : results) {
    std::printf("%-40s %10.0f us median, %8.0f us p95 over %d calls   (budget %.0f us)\n",
                result.name.c_str(), result.medianMicroseconds, result.p95Microseconds, result.calls,
                result.budgetMicroseconds);
    withinBudget = withinBudget && result.medianMicroseconds <= result.budgetMicroseconds;
  }
  std::printf("%s\n", withinBudget ? "all within budget" : "OVER BUDGET");
  return withinBudget ? 0 : 1;
}
