// GetSecurityInfo, LocalFree, GetAce and EqualSid on what a handle holds, and the tokens of the
// calling thread and process: what the trust check of the checker reads to judge owner and DACL.
#include <string>
#include <vector>

#include "platform/contract.h"
#include "platform/held_file.h"
#include "platform/platform.h"

#include <sddl.h>

namespace {

using contract::Agreed;
using contract::Answer;
using contract::Expected;
using contract::HeldFile;
using contract::kFolderAccess;
using contract::kFolderFlags;
using contract::kFolderShare;
using contract::kShareAll;
using contract::WineDiffers;

// What lets another principal change or replace a file: the rights the trust check weighs.
constexpr DWORD kWriteRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER;

// A SID of the system's own making, freed with the case.
class Sid {
 public:
  explicit Sid(const wchar_t* text) { EXPECT_TRUE(ConvertStringSidToSidW(text, &sid_)) << text; }
  explicit Sid(PSID copied) {
    const DWORD bytes = GetLengthSid(copied);
    sid_ = LocalAlloc(LMEM_FIXED, bytes);
    CopySid(bytes, sid_, copied);
  }
  ~Sid() { LocalFree(sid_); }
  Sid(const Sid&) = delete;
  Sid& operator=(const Sid&) = delete;
  PSID Get() const { return sid_; }
  std::wstring Text() const {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid_, &text)) return L"(none)";
    const std::wstring copy = text;
    LocalFree(text);
    return copy;
  }

 private:
  PSID sid_ = nullptr;
};

// The token of the process, with its information read as the trust check reads it.
class ProcessToken {
 public:
  ProcessToken() {
    EXPECT_TRUE(platform::OpenProcessToken(platform::GetCurrentProcess(), TOKEN_QUERY, &token_));
  }
  ~ProcessToken() { platform::CloseHandle(token_); }
  ProcessToken(const ProcessToken&) = delete;
  ProcessToken& operator=(const ProcessToken&) = delete;
  HANDLE Get() const { return token_; }

 private:
  HANDLE token_ = nullptr;
};

// The SID in a TOKEN_USER or TOKEN_OWNER read into a buffer of the size asked for.
PSID ReadSid(HANDLE token, TOKEN_INFORMATION_CLASS informationClass,
             std::vector<DWORD_PTR>* buffer) {
  DWORD needed = 0;
  platform::GetTokenInformation(token, informationClass, nullptr, 0, &needed);
  buffer->assign(needed / sizeof(DWORD_PTR) + 1, 0);
  if (!platform::GetTokenInformation(token, informationClass, buffer->data(),
                                     static_cast<DWORD>(buffer->size() * sizeof(DWORD_PTR)),
                                     &needed)) {
    ADD_FAILURE() << "token information " << informationClass << " not read";
    return nullptr;
  }
  return informationClass == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer->data())->User.Sid
                                       : reinterpret_cast<TOKEN_OWNER*>(buffer->data())->Owner;
}

// Owner and DACL read by handle; the descriptor goes back with LocalFree.
class Descriptor {
 public:
  explicit Descriptor(HANDLE handle)
      : error_(platform::GetSecurityInfo(handle, SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &owner_, nullptr, &dacl_, nullptr, &descriptor_)) {}
  ~Descriptor() {
    if (descriptor_ != nullptr) {
      EXPECT_EQ(platform::LocalFree(descriptor_), nullptr);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  DWORD Error() const { return error_; }
  PSID Owner() const { return owner_; }
  PACL Dacl() const { return dacl_; }

 private:
  PSID owner_ = nullptr;
  PACL dacl_ = nullptr;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  DWORD error_;
};

struct Entry {
  BYTE type;
  BYTE flags;
  DWORD mask;
  PSID sid;
};

// The entries of a DACL, walked with GetAce as the trust check walks them.
std::vector<Entry> EntriesOf(PACL dacl) {
  std::vector<Entry> entries;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    LPVOID ace = nullptr;
    if (!platform::GetAce(dacl, index, &ace)) {
      ADD_FAILURE() << "entry " << index << " not read";
      break;
    }
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    entries.push_back(Entry{header->AceType, header->AceFlags, allowed->Mask, &allowed->SidStart});
  }
  return entries;
}

bool Same(PSID first, PSID second) { return platform::EqualSid(first, second) != FALSE; }

class Tokens : public contract::Case {};

// ERROR_NO_TOKEN is how the trust check knows to fall back to the process's token.
TEST_F(Tokens, TheThreadHasATokenOnlyWhileItImpersonates) {
  for (BOOL openAsSelf : {TRUE, FALSE}) {
    SCOPED_TRACE(openAsSelf);
    HANDLE token = nullptr;
    EXPECT_FALSE(platform::OpenThreadToken(platform::GetCurrentThread(), TOKEN_QUERY, openAsSelf,
                                           &token));
    EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
  }
  const ProcessToken process;
  std::vector<DWORD_PTR> processBuffer;
  const PSID processUser = ReadSid(process.Get(), TokenUser, &processBuffer);
  stage::ImpersonatingSelf();
  HANDLE token = nullptr;
  ASSERT_TRUE(platform::OpenThreadToken(platform::GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  std::vector<DWORD_PTR> threadBuffer;
  const PSID threadUser = ReadSid(token, TokenUser, &threadBuffer);
  EXPECT_TRUE(threadUser != nullptr && processUser != nullptr && Same(threadUser, processUser));
  EXPECT_TRUE(platform::CloseHandle(token));
}

// A buffer too small, or none, gets ERROR_INSUFFICIENT_BUFFER and the size it needs: the record
// with the SID behind it.
TEST_F(Tokens, TheProcessUserAndTheRoomItNeeds) {
  const ProcessToken token;
  DWORD needed = 0;
  EXPECT_FALSE(platform::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &needed));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_GT(needed, static_cast<DWORD>(sizeof(TOKEN_USER)));
  std::vector<DWORD_PTR> buffer(needed / sizeof(DWORD_PTR) + 1, 0);
  DWORD returned = 0;
  EXPECT_FALSE(platform::GetTokenInformation(token.Get(), TokenUser, buffer.data(), needed - 1,
                                             &returned));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(returned, needed);
  ASSERT_TRUE(platform::GetTokenInformation(token.Get(), TokenUser, buffer.data(), needed,
                                            &returned));
  EXPECT_EQ(returned, needed);
  const TOKEN_USER* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  const BYTE* begin = reinterpret_cast<const BYTE*>(buffer.data());
  const BYTE* sid = static_cast<const BYTE*>(user->User.Sid);
  // The SID lies inside the caller's buffer, whole.
  ASSERT_TRUE(sid >= begin + sizeof(TOKEN_USER) && sid < begin + needed);
  EXPECT_TRUE(IsValidSid(user->User.Sid));
  EXPECT_LE(sid + GetLengthSid(user->User.Sid), begin + needed);
  EXPECT_EQ(user->User.Attributes, 0u);
}

// "For all other TokenInformationClass values, the handle must have TOKEN_QUERY access."
TEST_F(Tokens, ReadingNeedsQueryAccess) {
  HANDLE token = nullptr;
  ASSERT_TRUE(platform::OpenProcessToken(platform::GetCurrentProcess(), TOKEN_DUPLICATE, &token));
  DWORD needed = 0;
  EXPECT_FALSE(platform::GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(platform::CloseHandle(token));
}

class Descriptors : public contract::Case {};

// "Owner of a New Object": the owner is the creator's default owner (TokenOwner), which for a
// user who is not an administrator is the user. Wine 8 makes the token user the owner, and keeps a
// default owner of its own (S-1-5-21-0-0-0-513) that owns nothing. The scripted Windows follows
// the documentation; its default owner is the user unless a case says otherwise.
TEST_F(Descriptors, TheOwnerOfANewFileAndFolder) {
  const std::wstring folder = stage::Root() + L"\\a";
  stage::Folder(folder);
  stage::File(folder + L"\\new.txt", "new");
  const ProcessToken token;
  std::vector<DWORD_PTR> userBuffer;
  std::vector<DWORD_PTR> ownerBuffer;
  const PSID user = ReadSid(token.Get(), TokenUser, &userBuffer);
  const PSID defaultOwner = ReadSid(token.Get(), TokenOwner, &ownerBuffer);
  ASSERT_TRUE(user != nullptr && defaultOwner != nullptr);
  const HeldFile file(folder + L"\\new.txt", GENERIC_READ, FILE_SHARE_READ,
                      FILE_FLAG_OPEN_REPARSE_POINT);
  const HeldFile held(folder, kFolderAccess, kFolderShare, kFolderFlags);
  for (const HeldFile* object : {&file, &held}) {
    ASSERT_TRUE(object->IsOpen());
    const Descriptor descriptor(object->Get());
    ASSERT_EQ(descriptor.Error(), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(descriptor.Owner(), nullptr);
    SCOPED_TRACE(contract::Narrow(Sid(descriptor.Owner()).Text()));
    EXPECT_EQ(Same(descriptor.Owner(), defaultOwner), Expected(WineDiffers(TRUE, FALSE)) != FALSE);
    if (stage::UnderWine()) {
      EXPECT_TRUE(Same(descriptor.Owner(), user));
    }
  }
}

// Inherited from the user's profile on Windows (SYSTEM, Administrators, the user), made from the
// Unix mode under Wine (SYSTEM, the user, Everyone read and execute for mode 644): either way the
// user holds full control and nobody else may change the file.
TEST_F(Descriptors, TheDaclOfANewFileLetsNoOtherChangeIt) {
  const std::wstring path = stage::Root() + L"\\new.txt";
  stage::File(path, "new");
  std::vector<DWORD_PTR> userBuffer;
  const PSID user = ReadSid(ProcessToken().Get(), TokenUser, &userBuffer);
  ASSERT_NE(user, nullptr);
  const HeldFile file(path, READ_CONTROL, kShareAll);
  ASSERT_TRUE(file.IsOpen());
  const Descriptor descriptor(file.Get());
  ASSERT_EQ(descriptor.Error(), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(descriptor.Dacl(), nullptr);
  const Sid system(L"S-1-5-18");
  const Sid administrators(L"S-1-5-32-544");
  bool userHasFullControl = false;
  for (const Entry& entry : EntriesOf(descriptor.Dacl())) {
    SCOPED_TRACE(contract::Narrow(Sid(entry.sid).Text()));
    EXPECT_EQ(entry.type, ACCESS_ALLOWED_ACE_TYPE);
    if ((entry.mask & kWriteRights) != 0) {
      EXPECT_TRUE(Same(entry.sid, user) || Same(entry.sid, system.Get()) ||
                  Same(entry.sid, administrators.Get()));
    }
    userHasFullControl |=
        Same(entry.sid, user) && (entry.mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
  }
  EXPECT_TRUE(userHasFullControl);
  // Past the last entry.
  LPVOID ace = nullptr;
  EXPECT_FALSE(platform::GetAce(descriptor.Dacl(), descriptor.Dacl()->AceCount, &ace));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// "The handle must have READ_CONTROL access."
TEST_F(Descriptors, ReadingNeedsReadControl) {
  const std::wstring path = stage::Root() + L"\\new.txt";
  stage::File(path, "new");
  const HeldFile file(path, FILE_READ_ATTRIBUTES, kShareAll);
  ASSERT_TRUE(file.IsOpen());
  const Descriptor descriptor(file.Get());
  EXPECT_EQ(descriptor.Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// A DACL that lets Everyone write shows an entry of S-1-1-0 with write rights: under Wine it is
// turned into the mode o+w and read back from it, still as Everyone's write.
TEST_F(Descriptors, EveryonesWriteReadsBack) {
  const std::wstring path = stage::Root() + L"\\new.txt";
  stage::File(path, "new");
  std::vector<DWORD_PTR> userBuffer;
  const PSID user = ReadSid(ProcessToken().Get(), TokenUser, &userBuffer);
  ASSERT_NE(user, nullptr);
  stage::Dacl(path, L"D:P(A;;FA;;;SY)(A;;FA;;;" + Sid(user).Text() + L")(A;;FRFW;;;WD)");
  const HeldFile file(path, READ_CONTROL, kShareAll);
  ASSERT_TRUE(file.IsOpen());
  const Descriptor descriptor(file.Get());
  ASSERT_EQ(descriptor.Error(), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(descriptor.Dacl(), nullptr);
  const Sid everyone(L"S-1-1-0");
  bool everyoneWrites = false;
  for (const Entry& entry : EntriesOf(descriptor.Dacl())) {
    everyoneWrites |= entry.type == ACCESS_ALLOWED_ACE_TYPE && Same(entry.sid, everyone.Get()) &&
                      (entry.mask & FILE_WRITE_DATA) != 0;
  }
  EXPECT_TRUE(everyoneWrites);
}

// Windows lets an elevated administrator make Administrators the owner. Wine 8 answers success
// and keeps the owner: the server does not set one ("FIXME: get Unix uid and call fchown"). The
// scripted Windows follows the documentation, so an owner a unit test states is what Windows
// would show; under Wine only another Unix owner, made from the Linux side, changes it.
TEST_F(Descriptors, SettingAnOwner) {
  const std::wstring path = stage::Root() + L"\\new.txt";
  stage::File(path, "new");
  stage::Owner(path, L"S-1-5-32-544");
  const HeldFile file(path, READ_CONTROL, kShareAll);
  ASSERT_TRUE(file.IsOpen());
  const Descriptor descriptor(file.Get());
  ASSERT_EQ(descriptor.Error(), static_cast<DWORD>(ERROR_SUCCESS));
  const Sid administrators(L"S-1-5-32-544");
  EXPECT_EQ(Same(descriptor.Owner(), administrators.Get()),
            Expected(WineDiffers(TRUE, FALSE)) != FALSE);
}

class Sids : public contract::Case {};

TEST_F(Sids, EqualByValue) {
  struct SidCase {
    const wchar_t* first;
    const wchar_t* second;
    BOOL equal;
  };
  const std::vector<SidCase> cases = {
      {L"S-1-5-18", L"S-1-5-18", TRUE},
      {L"S-1-5-18", L"S-1-5-32-544", FALSE},
      {L"S-1-5-32-544", L"S-1-5-32-545", FALSE},
      {L"S-1-5-21-1111-2222-3333-1001", L"S-1-5-21-1111-2222-3333-1001", TRUE},
      {L"S-1-5-21-1111-2222-3333-1001", L"S-1-5-21-1111-2222-3333-1002", FALSE},
      {L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
       L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", TRUE},
  };
  for (const SidCase& c : cases) {
    SCOPED_TRACE(contract::Narrow(std::wstring(c.first) + L" " + c.second));
    const Sid first(c.first);
    const Sid second(c.second);
    EXPECT_EQ(platform::EqualSid(first.Get(), second.Get()) != FALSE, c.equal != FALSE);
  }
  EXPECT_EQ(platform::LocalFree(nullptr), nullptr);
}

}  // namespace
