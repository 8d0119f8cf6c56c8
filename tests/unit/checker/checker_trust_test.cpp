// The trust decision alone, fed descriptors the system builds from SDDL.
#include "checker/checker_trust.h"

#include <sddl.h>

#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::wstring kUser = L"S-1-5-21-1004336348-1177238915-682003330-1001";
const std::wstring kStranger = L"S-1-5-21-1111-2222-3333-1001";
const std::wstring kTrustedInstaller =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// What a file in the user's own profile gets: SYSTEM, Administrators and the user.
const std::wstring kProfileDacl = L"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + kUser + L")";
const std::wstring kOwnFolder = L"O:" + kUser + kProfileDacl;
const std::wstring kOwnFile = kOwnFolder;
constexpr DWORD kNtfs = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS;
constexpr DWORD kFat = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;

struct TrustCase {
  const char* name;
  std::wstring folder;  // owner and DACL in SDDL
  std::wstring file;
  bool trusted;
  std::wstring reason;
  DWORD folderAttributes = FILE_ATTRIBUTE_DIRECTORY;
  DWORD fileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  bool fileAsNamed = true;
  bool remote = false;
  DWORD volumeFlags = kNtfs;
};

void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }

TrustCase Owned(const char* name, const std::wstring& owner, bool trusted, std::wstring reason = L"") {
  return {name, kOwnFolder, L"O:" + owner + kProfileDacl, trusted, reason};
}

std::vector<TrustCase> Cases() {
  std::vector<TrustCase> cases = {
      Owned("owner the action's user", kUser, true),
      Owned("owner SYSTEM", L"SY", true),
      Owned("owner Administrators", L"BA", true),
      Owned("owner TrustedInstaller", kTrustedInstaller, true),
      Owned("owner an unknown user", kStranger, false,
            L"file owner S-1-5-21-1111-2222-3333-1001 is not trusted"),
      // What Wine reports for a file of another Unix uid.
      {"folder owner Anonymous Logon", L"O:AN" + kProfileDacl, kOwnFile, false,
       L"folder owner S-1-5-7 is not trusted"},
      // No DACL at all gives everyone in as a NULL DACL does, and GetSecurityInfo shows both as
      // null. (Wine's SDDL reader makes "D:NO_ACCESS_CONTROL" an empty DACL instead.)
      {"NULL DACL", kOwnFolder, L"O:" + kUser, false,
       L"file has no DACL (everyone has full access)"},
      // Wine's mode 777 and 644 for everyone else.
      {"Everyone write on the file", kOwnFolder, kOwnFile + L"(A;;0x1301ff;;;WD)", false,
       L"file grants S-1-1-0 0x00010006"},
      {"Everyone read on the file", kOwnFolder, kOwnFile + L"(A;;0x1200a9;;;WD)", true, L""},
      // C:\Windows\Temp's entry for Users, which a folder made there without a DACL inherits.
      {"Users add-file on the folder", kOwnFolder + L"(A;CI;0x100026;;;BU)", kOwnFile, false,
       L"folder grants S-1-5-32-545 0x00000006"},
      {"Users delete-child on the folder", kOwnFolder + L"(A;;0x40;;;BU)", kOwnFile, false,
       L"folder grants S-1-5-32-545 0x00000040"},
      {"Authenticated Users generic write on the folder", kOwnFolder + L"(A;;GW;;;AU)", kOwnFile,
       false, L"folder grants S-1-5-11 0x40000000"},
      {"inherit-only entries ignored", kOwnFolder + L"(A;OICIIO;FA;;;BU)(A;OICIIO;GA;;;CO)",
       kOwnFile, true, L""},
      {"deny entries ignored", kOwnFolder + L"(D;;FA;;;WD)", kOwnFile + L"(D;;WD;;;BU)", true, L""},
      {"OWNER RIGHTS counts as the owner", kOwnFolder, kOwnFile + L"(A;;FA;;;OW)", true, L""},
  };
  TrustCase reparse = {"the reparse flag", kOwnFolder, kOwnFile, false,
                       L"folder is a link or reparse point"};
  reparse.folderAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  cases.push_back(reparse);
  TrustCase elsewhere = {"a real path that differs", kOwnFolder, kOwnFile, false,
                         L"file resolves to \\\\?\\D:\\elsewhere\\Dbvetter.exe"};
  elsewhere.fileAsNamed = false;
  cases.push_back(elsewhere);
  TrustCase folderAsFile = {"a folder where the file should be", kOwnFolder, kOwnFile, false,
                            L"file is a folder"};
  folderAsFile.fileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  cases.push_back(folderAsFile);
  TrustCase shareWrite = {"a share with Everyone write", L"O:" + kStranger + L"D:(A;;FA;;;" + kStranger + L")",
                          L"O:" + kStranger + L"D:(A;;FA;;;WD)", false,
                          L"file grants S-1-1-0 0x000D0006"};
  shareWrite.remote = true;
  cases.push_back(shareWrite);
  // The file server's own users and groups mean nothing here, so they are not judged.
  TrustCase shareOwner = {"a share with only an unknown owner",
                          L"O:" + kStranger + L"D:(A;;FA;;;" + kStranger + L")(A;;FA;;;BA)",
                          L"O:" + kStranger + L"D:(A;;FA;;;" + kStranger + L")(A;;0x1200a9;;;WD)",
                          true, L""};
  shareOwner.remote = true;
  cases.push_back(shareOwner);
  TrustCase fatStick = {"a writable volume without ACLs", L"O:WD", L"O:WD", false,
                        L"volume keeps no permissions and is writable (flags 0x00000006)"};
  fatStick.volumeFlags = kFat;
  cases.push_back(fatStick);
  TrustCase pressedDisc = {"a read-only volume without ACLs", L"O:WD", L"O:WD", true, L""};
  pressedDisc.volumeFlags = kFat | FILE_READ_ONLY_VOLUME;
  cases.push_back(pressedDisc);
  return cases;
}

// A descriptor made by the system from SDDL, freed with the case.
class Descriptor {
 public:
  explicit Descriptor(const std::wstring& sddl) {
    made_ = ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   &descriptor_, nullptr) != FALSE;
  }
  ~Descriptor() { ::LocalFree(descriptor_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  bool Made() const { return made_; }
  PSID Owner() const {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ::GetSecurityDescriptorOwner(descriptor_, &owner, &defaulted);
    return owner;
  }
  // Null for a NULL DACL, as GetSecurityInfo gives it.
  PACL Dacl() const {
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ::GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted);
    return present ? dacl : nullptr;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  bool made_ = false;
};

class TrustDecision : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustDecision, VerdictAndReason) {
  const TrustCase& c = GetParam();
  const Descriptor folder(c.folder);
  const Descriptor file(c.file);
  ASSERT_TRUE(folder.Made()) << "SDDL of the folder";
  ASSERT_TRUE(file.Made()) << "SDDL of the file";
  PSID user = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(kUser.c_str(), &user));

  CheckerFacts facts = {};
  facts.folder = {folder.Owner(), folder.Dacl(), c.folderAttributes, true,
                  L"\\\\?\\C:\\Users\\tester\\AppData\\Local\\Temp\\{PC}"};
  facts.file = {file.Owner(), file.Dacl(), c.fileAttributes, c.fileAsNamed,
                c.fileAsNamed ? L"\\\\?\\C:\\Users\\tester\\AppData\\Local\\Temp\\{PC}\\Dbvetter.exe"
                              : L"\\\\?\\D:\\elsewhere\\Dbvetter.exe"};
  facts.remote = c.remote;
  facts.volumeFlags = c.volumeFlags;
  facts.actionUser = user;
  WCHAR reason[kTrustReasonCapacity] = {};
  const bool trusted = JudgeChecker(facts, reason);
  ::LocalFree(user);

  EXPECT_EQ(trusted, c.trusted);
  EXPECT_EQ(std::wstring(reason), c.reason);
  // The table as it ran, for the record of what is trusted.
  std::wcout << L"[ trust    ] " << c.name << L": " << (trusted ? L"runs" : L"passed over: ")
             << reason << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Cases, TrustDecision, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TrustCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             name += (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                                             (*c >= '0' && *c <= '9')
                                         ? *c
                                         : '_';
                           }
                           return name;
                         });

// Wine's SDDL reader and AddAccessAllowedObjectAce take no object entries, so this one is laid out
// by hand as Windows documents it: an object entry for SYSTEM, granting by an object type that the
// walk cannot weigh.
TEST(TrustDecisionObjectEntry, RefusedEvenForSystem) {
  const Descriptor file(kOwnFile);
  ASSERT_TRUE(file.Made());
  PSID system = nullptr;
  PSID user = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-18", &system));
  ASSERT_TRUE(::ConvertStringSidToSidW(kUser.c_str(), &user));
  const GUID objectType = {0xbf967aba, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
  const DWORD sidBytes = ::GetLengthSid(system);
  const WORD aceBytes = static_cast<WORD>(sizeof(ACE_HEADER) + 2 * sizeof(DWORD) + sizeof(GUID) + sidBytes);
  DWORD_PTR aclBuffer[16] = {};
  unsigned char* bytes = reinterpret_cast<unsigned char*>(aclBuffer);
  ACL* acl = reinterpret_cast<ACL*>(bytes);
  acl->AclRevision = ACL_REVISION_DS;
  acl->AclSize = static_cast<WORD>(sizeof(ACL) + aceBytes);
  acl->AceCount = 1;
  ACCESS_ALLOWED_OBJECT_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(bytes + sizeof(ACL));
  ace->Header.AceType = ACCESS_ALLOWED_OBJECT_ACE_TYPE;
  ace->Header.AceSize = aceBytes;
  ace->Mask = FILE_ALL_ACCESS;
  ace->Flags = ACE_OBJECT_TYPE_PRESENT;
  ace->ObjectType = objectType;
  ASSERT_TRUE(::CopySid(sidBytes, &ace->InheritedObjectType, system));  // the SID follows the one GUID
  ASSERT_TRUE(::IsValidAcl(acl));
  CheckerFacts facts = {};
  facts.folder = {system, acl, FILE_ATTRIBUTE_DIRECTORY, true, L"\\\\?\\C:\\kit"};
  facts.file = {file.Owner(), file.Dacl(), FILE_ATTRIBUTE_ARCHIVE, true, L"\\\\?\\C:\\kit\\Dbvetter.exe"};
  facts.volumeFlags = kNtfs;
  facts.actionUser = user;
  WCHAR reason[kTrustReasonCapacity] = {};
  EXPECT_FALSE(JudgeChecker(facts, reason));
  EXPECT_EQ(std::wstring(reason), L"folder has an allow entry of type 5");
  std::wcout << L"[ trust    ] object entry for SYSTEM on the folder: passed over: " << reason
             << std::endl;
  ::LocalFree(system);
  ::LocalFree(user);
}

TEST(TrustText, SidsAsTheSystemWritesThem) {
  for (const std::wstring& text : {std::wstring(L"S-1-5-18"), std::wstring(L"S-1-1-0"), kUser,
                                   kTrustedInstaller, std::wstring(L"S-1-3-4")}) {
    PSID sid = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(text.c_str(), &sid));
    WCHAR formatted[192] = {};
    FormatSid(sid, formatted, 192);
    ::LocalFree(sid);
    EXPECT_EQ(std::wstring(formatted), text);
  }
  WCHAR hex[11] = {};
  FormatHex(0x000D0006, hex, 11);
  EXPECT_EQ(std::wstring(hex), L"0x000D0006");
}

}  // namespace
