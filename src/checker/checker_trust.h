#pragma once
// Whether a located checker could have been put or changed by anyone but the action's own user,
// SYSTEM, Administrators or TrustedInstaller. The verdict is made from what was read through the
// held handles of the checker and its folder; nothing here calls the system but the ACE walk.
#include <stddef.h>
#include <windows.h>

// One of the two objects judged: the checker's folder or the checker itself.
struct ObjectFacts {
  PSID owner;
  // Null for a NULL DACL, or for a descriptor without one: either lets everyone in.
  PACL dacl;
  // As GetFileInformationByHandle read them through a handle opened on the object itself.
  DWORD attributes;
  // Its real path is the real path of its parent (or of its folder) plus its own name.
  bool resolvesAsNamed;
  // The real path it resolves to, for the reason.
  const WCHAR* realPath;
};

struct CheckerFacts {
  ObjectFacts folder;
  ObjectFacts file;
  // On a share the SIDs are the file server's: only broad well-known ones mean anything here.
  bool remote;
  // GetVolumeInformationByHandleW's flags of the volume the checker is on.
  DWORD volumeFlags;
  // The user the action runs as; null when it could not be read, and then trusted only as one of
  // the well-known principals.
  PSID actionUser;
};

// Capacity of a reason, in UTF-16 units with the terminator.
constexpr size_t kTrustReasonCapacity = 300;

// True when nobody else may have put or changed the checker; otherwise false with the first reason
// found in reason, e.g. "folder grants S-1-5-32-545 0x00000006".
bool JudgeChecker(const CheckerFacts& facts, WCHAR* reason);

// The SID in its string form, e.g. "S-1-5-18"; cut to the capacity when it does not fit.
void FormatSid(PSID sid, WCHAR* text, size_t capacity);

// "0x" and eight upper-case hex digits.
void FormatHex(DWORD value, WCHAR* text, size_t capacity);
