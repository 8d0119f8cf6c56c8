// verify_trust.exe CA.pem FILE...
// What the system's WinVerifyTrust answers for each file, Authenticode's generic verification,
// first as the machine stands, then with the given authority among the machine's trusted roots,
// then again after it is removed. Prints one line per file and step.
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

LONG VerifyFile(const wchar_t* path) {
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path;
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG answer = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return answer;
}

void Report(const char* step, int count, wchar_t** files) {
  for (int index = 0; index < count; ++index) {
    std::printf("%s: %ls: 0x%08lX\n", step, files[index], static_cast<unsigned long>(VerifyFile(files[index])));
  }
}

std::vector<BYTE> ReadCertificate(const wchar_t* path) {
  std::vector<BYTE> der;
  FILE* file = _wfopen(path, L"rb");
  if (file == nullptr) return der;
  std::string pem;
  char buffer[4096];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0) pem.append(buffer, read);
  std::fclose(file);
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr)) {
    return der;
  }
  der.resize(size);
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                            &size, nullptr, nullptr)) {
    der.clear();
  }
  return der;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::printf("usage: verify_trust.exe CA.pem FILE...\n");
    return 2;
  }
  const std::vector<BYTE> authority = ReadCertificate(argv[1]);
  if (authority.empty()) {
    std::printf("cannot read the certificate %ls\n", argv[1]);
    return 1;
  }
  Report("untrusted", argc - 2, argv + 2);

  // The machine's store: a user's root store would ask the user first on Windows.
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  PCCERT_CONTEXT added = nullptr;
  if (root == nullptr ||
      !CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, authority.data(), static_cast<DWORD>(authority.size()),
                                        CERT_STORE_ADD_REPLACE_EXISTING, &added)) {
    std::printf("cannot add the authority to the machine's root store: %lu\n", GetLastError());
    if (root != nullptr) CertCloseStore(root, 0);
    return 1;
  }
  Report("trusted", argc - 2, argv + 2);

  const BOOL removed = CertDeleteCertificateFromStore(added);
  CertCloseStore(root, 0);
  std::printf("authority removed: %s\n", removed ? "yes" : "no");
  Report("removed", argc - 2, argv + 2);
  std::printf("verify_trust: done\n");
  return 0;
}
