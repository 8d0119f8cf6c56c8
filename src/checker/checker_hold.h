#pragma once
// Holding a located checker and its folder open, so that what is judged is what runs: the handles
// refuse writes, deletes and renames of both until they are released, and the trust check reads
// owner, DACL, attributes and real path through them.
#include <windows.h>
#include <msi.h>

// Null stands for a handle not held.
struct HeldChecker {
  HANDLE folder;
  HANDLE file;
};

constexpr HeldChecker kNothingHeld = {nullptr, nullptr};

// The first place the deployment did not name itself (the temporary folder's product-code folder).
constexpr unsigned kFirstImplicitPlace = 4;

// Opens and judges the candidate of a place (1 to 6). From kFirstImplicitPlace on, a candidate
// that fails the check is passed over: the reason is logged, nothing is held, and the answer is
// false. Before it, the deployment's explicit choice still runs: a failing candidate only gets a
// warning line, and whatever could be opened is held. Nothing is logged for a candidate that passes.
bool HoldChecker(MSIHANDLE session, unsigned place, const WCHAR* candidate, HeldChecker* held);

// Closes what is held, the file first, and leaves nothing held.
void ReleaseChecker(HeldChecker* held);
