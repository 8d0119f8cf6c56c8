#pragma once
// The end-to-end tier, the package check and the benchmarks change the machine they run on. Under
// Wine that machine is a prefix made for the run and thrown away after it; on Windows it is a real
// one, perhaps a developer's own or one where Corvane is really installed, so there they run only
// when asked to in so many words.
#include <string>

namespace e2e {

// The environment variable that lets the tier run outside Wine, and the one value that does.
extern const char kChangesThisMachineVariable[];
extern const char kChangesThisMachineConsent[];

// Whether this process runs under Wine: there ntdll exports wine_get_version, on Windows never.
bool UnderWine();

// Empty when the program may run here; otherwise why it does not, with everything it would change.
// optIn is the variable's value, or null when it is not set; who names the program ("the end-to-end
// tests").
std::string RefusalToRun(bool underWine, const char* optIn, const char* who = "the end-to-end tests");

}  // namespace e2e
