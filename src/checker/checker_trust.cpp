#include "checker/checker_trust.h"

#include "foundation/bounded_text.h"
#include "platform/platform.h"

namespace {

// A SID laid out as Windows keeps one, with room for its sub-authorities.
template <BYTE kCount>
struct StaticSid {
  BYTE revision;
  BYTE subAuthorityCount;
  BYTE authority[6];
  DWORD subAuthority[kCount];
};

const StaticSid<1> kSystem = {1, 1, {0, 0, 0, 0, 0, 5}, {18}};
const StaticSid<2> kAdministrators = {1, 2, {0, 0, 0, 0, 0, 5}, {32, 544}};
const StaticSid<6> kTrustedInstaller = {
    1, 6, {0, 0, 0, 0, 0, 5}, {80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u}};
// Stands for the owner in an entry, and the owner is judged on its own.
const StaticSid<1> kOwnerRights = {1, 1, {0, 0, 0, 0, 0, 3}, {4}};

// On a share only these mean the same principals as here: Everyone, Authenticated Users, Users,
// Interactive, Network, Anonymous Logon, Guests.
const StaticSid<1> kEveryone = {1, 1, {0, 0, 0, 0, 0, 1}, {0}};
const StaticSid<1> kAuthenticatedUsers = {1, 1, {0, 0, 0, 0, 0, 5}, {11}};
const StaticSid<2> kUsers = {1, 2, {0, 0, 0, 0, 0, 5}, {32, 545}};
const StaticSid<1> kInteractive = {1, 1, {0, 0, 0, 0, 0, 5}, {4}};
const StaticSid<1> kNetwork = {1, 1, {0, 0, 0, 0, 0, 5}, {2}};
const StaticSid<1> kAnonymous = {1, 1, {0, 0, 0, 0, 0, 5}, {7}};
const StaticSid<2> kGuests = {1, 2, {0, 0, 0, 0, 0, 5}, {32, 546}};

template <BYTE kCount>
PSID AsSid(const StaticSid<kCount>& sid) {
  return const_cast<StaticSid<kCount>*>(&sid);
}

// Rights that let another principal put a file in the folder (a DLL beside the checker counts) or
// swap, remove or re-permit the folder.
constexpr DWORD kFolderWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                     DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr DWORD kFileWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC |
                                   WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// The longest real path a reason quotes.
constexpr size_t kQuotedPathLength = 260;
constexpr size_t kSidTextCapacity = 192;
constexpr size_t kHexCapacity = 11;

bool Same(PSID first, PSID second) {
  return first != nullptr && second != nullptr && platform::EqualSid(first, second) != FALSE;
}

bool IsTrustedOwner(PSID sid, PSID actionUser) {
  return Same(sid, actionUser) || Same(sid, AsSid(kSystem)) || Same(sid, AsSid(kAdministrators)) ||
         Same(sid, AsSid(kTrustedInstaller));
}

bool IsBroad(PSID sid) {
  return Same(sid, AsSid(kEveryone)) || Same(sid, AsSid(kAuthenticatedUsers)) ||
         Same(sid, AsSid(kUsers)) || Same(sid, AsSid(kInteractive)) || Same(sid, AsSid(kNetwork)) ||
         Same(sid, AsSid(kAnonymous)) || Same(sid, AsSid(kGuests));
}

// A deny entry can only take rights away, so it cannot make the object less safe.
bool IsDenyType(BYTE type) {
  return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
         type == ACCESS_DENIED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

bool Refuse(WCHAR* reason, const WCHAR* format, const WCHAR* objectName, const WCHAR* detail) {
  FormatBounded(reason, kTrustReasonCapacity, format, objectName, detail);
  return false;
}

// The shape of the object: what it is, and that it is where it was named.
bool JudgeShape(const ObjectFacts& object, const WCHAR* objectName, bool isFolder, WCHAR* reason) {
  if ((object.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Refuse(reason, L"%s is a link or reparse point%s", objectName, L"");
  }
  if (((object.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != isFolder) {
    return Refuse(reason, L"%s is %s", objectName, isFolder ? L"not a folder" : L"a folder");
  }
  if (!object.resolvesAsNamed) {
    WCHAR quoted[kQuotedPathLength + 1] = {};
    CopyBounded(quoted, kQuotedPathLength + 1, object.realPath != nullptr ? object.realPath : L"",
                kQuotedPathLength);
    return Refuse(reason, L"%s resolves to %s", objectName, quoted);
  }
  return true;
}

// The owner, where the owner means something here, and every entry that applies to the object.
bool JudgePermissions(const ObjectFacts& object, const WCHAR* objectName, DWORD writeRights,
                      const CheckerFacts& facts, WCHAR* reason) {
  WCHAR sidText[kSidTextCapacity] = {};
  if (!facts.remote && !IsTrustedOwner(object.owner, facts.actionUser)) {
    FormatSid(object.owner, sidText, kSidTextCapacity);
    FormatBounded(reason, kTrustReasonCapacity, L"%s owner %s is not trusted", objectName, sidText);
    return false;
  }
  if (object.dacl == nullptr) {
    return Refuse(reason, L"%s has no DACL%s", objectName, L" (everyone has full access)");
  }
  for (DWORD index = 0; index < object.dacl->AceCount; ++index) {
    LPVOID entry = nullptr;
    if (!platform::GetAce(object.dacl, index, &entry)) {
      return Refuse(reason, L"%s DACL %s", objectName, L"not readable");
    }
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
    // Inherit-only entries are for what is created inside, not for the object itself.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || IsDenyType(header->AceType)) {
      continue;
    }
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      // Object and callback entries grant by conditions this walk cannot weigh.
      FormatBounded(reason, kTrustReasonCapacity, L"%s has an allow entry of type %u", objectName,
                    static_cast<unsigned>(header->AceType));
      return false;
    }
    const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    const DWORD granted = allowed->Mask & writeRights;
    if (granted == 0) {
      continue;
    }
    const bool trusted = facts.remote ? !IsBroad(sid)
                                      : IsTrustedOwner(sid, facts.actionUser) ||
                                            Same(sid, AsSid(kOwnerRights));
    if (trusted) {
      continue;
    }
    WCHAR rights[kHexCapacity] = {};
    FormatSid(sid, sidText, kSidTextCapacity);
    FormatHex(granted, rights, kHexCapacity);
    FormatBounded(reason, kTrustReasonCapacity, L"%s grants %s %s", objectName, sidText, rights);
    return false;
  }
  return true;
}

void AppendHexDigits(unsigned long long value, int digits, WCHAR* text, size_t capacity) {
  WCHAR buffer[17] = {};
  for (int index = digits - 1; index >= 0; --index) {
    buffer[index] = L"0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  }
  AppendBounded(text, capacity, buffer);
}

}  // namespace

void FormatHex(DWORD value, WCHAR* text, size_t capacity) {
  CopyBounded(text, capacity, L"0x");
  AppendHexDigits(value, 8, text, capacity);
}

// As ConvertSidToStringSidW writes it, without asking the system for memory.
void FormatSid(PSID sid, WCHAR* text, size_t capacity) {
  if (sid == nullptr) {
    CopyBounded(text, capacity, L"(none)");
    return;
  }
  const SID* parts = static_cast<const SID*>(sid);
  unsigned long long authority = 0;
  for (BYTE byte : parts->IdentifierAuthority.Value) {
    authority = (authority << 8) | byte;
  }
  WCHAR piece[24] = {};
  FormatBounded(text, capacity, L"S-%u-", static_cast<unsigned>(parts->Revision));
  if (authority <= 0xFFFFFFFFull) {
    FormatBounded(piece, 24, L"%lu", static_cast<DWORD>(authority));
    AppendBounded(text, capacity, piece);
  } else {
    AppendBounded(text, capacity, L"0x");
    AppendHexDigits(authority, 12, text, capacity);
  }
  for (BYTE index = 0; index < parts->SubAuthorityCount; ++index) {
    FormatBounded(piece, 24, L"-%lu", parts->SubAuthority[index]);
    AppendBounded(text, capacity, piece);
  }
}

bool JudgeChecker(const CheckerFacts& facts, WCHAR* reason) {
  reason[0] = L'\0';
  if (!JudgeShape(facts.folder, L"folder", true, reason) ||
      !JudgeShape(facts.file, L"file", false, reason)) {
    return false;
  }
  if ((facts.volumeFlags & FILE_PERSISTENT_ACLS) == 0) {
    // No owner and no entries to judge: only a volume nobody can write to is safe.
    if ((facts.volumeFlags & FILE_READ_ONLY_VOLUME) != 0) {
      return true;
    }
    WCHAR flags[kHexCapacity] = {};
    FormatHex(facts.volumeFlags, flags, kHexCapacity);
    FormatBounded(reason, kTrustReasonCapacity,
                  L"volume keeps no permissions and is writable (flags %s)", flags);
    return false;
  }
  return JudgePermissions(facts.folder, L"folder", kFolderWriteRights, facts, reason) &&
         JudgePermissions(facts.file, L"file", kFileWriteRights, facts, reason);
}
