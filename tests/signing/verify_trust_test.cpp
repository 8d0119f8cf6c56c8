// What the system's WinVerifyTrust (Authenticode's generic verification) answers for the files the
// build signed with the throw-away authority, with that authority among the machine's trusted
// roots and without it. Where Wine 8 answers otherwise than Windows is documented to, a row states
// both: Wine's chain check accepts a root it does not trust, while it does check the file's digest.
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "harness/machine_guard.h"

namespace {

LONG VerifyFile(const std::wstring& path) {
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;  // the test authority has nothing online
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG answer = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return answer;
}

std::string ReadFileBytes(const wchar_t* path) {
  std::string bytes;
  FILE* file = _wfopen(path, L"rb");
  if (file == nullptr) return bytes;
  char buffer[4096];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, read);
  std::fclose(file);
  return bytes;
}

bool WriteFileBytes(const wchar_t* path, const std::string& bytes) {
  FILE* file = _wfopen(path, L"wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// The authority in the machine's root store for the lifetime of this object: a user's root store
// would ask the user first on Windows.
class TrustedAuthority {
 public:
  explicit TrustedAuthority(const std::string& pem) {
    DWORD size = 0;
    const DWORD length = static_cast<DWORD>(pem.size());
    if (!CryptStringToBinaryA(pem.c_str(), length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      return;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), length, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
      return;
    }
    root_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    if (root_ != nullptr) {
      CertAddEncodedCertificateToStore(root_, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING,
                                       &added_);
    }
  }
  ~TrustedAuthority() {
    if (added_ != nullptr) CertDeleteCertificateFromStore(added_);
    if (root_ != nullptr) CertCloseStore(root_, 0);
  }
  TrustedAuthority(const TrustedAuthority&) = delete;
  TrustedAuthority& operator=(const TrustedAuthority&) = delete;

  bool Added() const { return added_ != nullptr; }

 private:
  HCERTSTORE root_ = nullptr;
  PCCERT_CONTEXT added_ = nullptr;
};

enum class Authority { Trusted, Untrusted };

struct Row {
  const char* name;
  const wchar_t* file;
  Authority authority;
  LONG documented;
  LONG wine;
};

const wchar_t* const kTamperedDll = CORVANE_SIGNING_WORK_DIR L"/tampered_for_winverifytrust.dll";

const Row kRows[] = {
    {"SignedDllTrusted", CORVANE_SIGNED_DLL, Authority::Trusted, ERROR_SUCCESS, ERROR_SUCCESS},
    {"SignedPackageTrusted", CORVANE_SIGNED_PACKAGE, Authority::Trusted, ERROR_SUCCESS, ERROR_SUCCESS},
    {"SignedDllUntrusted", CORVANE_SIGNED_DLL, Authority::Untrusted, CERT_E_UNTRUSTEDROOT, ERROR_SUCCESS},
    {"SignedPackageUntrusted", CORVANE_SIGNED_PACKAGE, Authority::Untrusted, CERT_E_UNTRUSTEDROOT, ERROR_SUCCESS},
    {"FlippedByteTrusted", kTamperedDll, Authority::Trusted, TRUST_E_BAD_DIGEST, TRUST_E_BAD_DIGEST},
    {"UnsignedDllTrusted", CORVANE_UNSIGNED_DLL, Authority::Trusted, TRUST_E_NOSIGNATURE, TRUST_E_NOSIGNATURE},
};

class WinVerifyTrustOf : public ::testing::TestWithParam<Row> {
 protected:
  static void SetUpTestSuite() {
    std::string signedDll = ReadFileBytes(CORVANE_SIGNED_DLL);
    ASSERT_FALSE(signedDll.empty());
    signedDll[signedDll.size() / 3] = static_cast<char>(signedDll[signedDll.size() / 3] ^ 0xFF);
    ASSERT_TRUE(WriteFileBytes(kTamperedDll, signedDll));
  }
  static void TearDownTestSuite() { DeleteFileW(kTamperedDll); }
};

TEST_P(WinVerifyTrustOf, AnswersAsDocumentedOrAsWineIsKnownTo) {
  const Row& row = GetParam();
  const LONG expected = e2e::UnderWine() ? row.wine : row.documented;
  std::unique_ptr<TrustedAuthority> trusted;
  if (row.authority == Authority::Trusted) {
    trusted = std::make_unique<TrustedAuthority>(ReadFileBytes(CORVANE_SIGNING_CA));
    ASSERT_TRUE(trusted->Added());
  }
  const LONG answer = VerifyFile(row.file);
  EXPECT_EQ(static_cast<unsigned long>(answer), static_cast<unsigned long>(expected))
      << "documented 0x" << std::hex << static_cast<unsigned long>(row.documented) << ", Wine 8 0x"
      << static_cast<unsigned long>(row.wine);
}

INSTANTIATE_TEST_SUITE_P(Signed, WinVerifyTrustOf, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
