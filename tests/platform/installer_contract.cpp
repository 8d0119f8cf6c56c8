// The installer session as LogInfo and ReadProperty use it: records, informational messages whose
// field 0 the engine reads as a template, and property reads.
#include <string>
#include <vector>

#include "platform/contract.h"
#include "platform/platform.h"

namespace {

const wchar_t kProperty[] = L"CorvaneContractValue";
const wchar_t kValue[] = L"value";

class Installer : public contract::Case {};

struct TemplateCase {
  const wchar_t* field0;
  const wchar_t* logged;
  const wchar_t* wineLogged = nullptr;  // where Wine logs otherwise than documented
};

const wchar_t* Expected(const TemplateCase& c) {
  const bool wine = stage::ThisSide() == stage::Side::Real && stage::UnderWine();
  return wine && c.wineLogged != nullptr ? c.wineLogged : c.logged;
}

// The engine logs field 0 expanded. The session has kProperty set to "value", a property that
// names it, and field 1 of each record holds "F1".
TEST_F(Installer, MessageFieldZeroIsATemplate) {
  const MSIHANDLE session = stage::Session();
  ASSERT_EQ(platform::MsiSetPropertyW(session, kProperty, kValue), static_cast<UINT>(ERROR_SUCCESS));
  ASSERT_EQ(platform::MsiSetPropertyW(session, L"CorvaneContractName", kProperty),
            static_cast<UINT>(ERROR_SUCCESS));
  const std::vector<TemplateCase> cases = {
      // An empty field 0 is a null one: no template, and the engine logs the fields instead.
      {L"", L"1: F1 "},
      {L"[CorvaneContractValue]", L"value"},
      {L"a [CorvaneContractValue] b", L"a value b"},
      {L"[CorvaneContractUnset]", L""},
      {L"[1]", L"F1"},
      {L"[2]", L""},
      {L"before[~]after", L"before"},
      {L"[%CORVANE_CONTRACT_UNSET]", L""},
      {L"[\\[]", L"["},
      {L"[\\]]", L"]"},
      {L"[\\{]", L"{"},
      {L"[\\}]", L"}"},
      {L"[\\\\]", L"\\"},
      {L"[\\[]CorvaneContractValue[\\]]", L"[CorvaneContractValue]"},
      {L"[#File]", L""},
      {L"[$Comp]", L""},
      {L"[!File]", L""},
      {L"[]", L""},
      {L"[[CorvaneContractName]]", L"value"},
      {L"[[a]]", L""},
      {L"{x}", L"{x}"},
      {L"{a[1]b}", L"aF1b"},
      {L"{a[CorvaneContractValue]b}", L"avalueb"},
      {L"{a[CorvaneContractUnset]b}", L""},
      {L"{[\\[]}", L"{[}"},
      // Documented (formatted text): text in double braces is shown only in the log, so the
      // logged line holds it without the braces. Wine drops the whole group; the scripted engine
      // follows the documentation. LogInfo escapes every brace, so the library never meets it.
      {L"{{x}}", L"x", L""},
      {L"a{{[CorvaneContractValue]}}b", L"avalueb", L"ab"},
      {L"{{", L"{{"},
      {L"}}", L"}}"},
      {L"{12345678-1234-1234-1234-123456789ABC}", L"{12345678-1234-1234-1234-123456789ABC}"},
      {L"[", L"["},
      {L"]", L"]"},
      {L"{", L"{"},
      {L"}", L"}"},
      {L"x]y[z", L"x]y[z"},
      {L"[CorvaneContractValue", L"[CorvaneContractValue"},
      {L"%s %% %TEMP%", L"%s %% %TEMP%"},
      {L"C:\\a\\b\\", L"C:\\a\\b\\"},
  };
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(contract::Narrow(c.field0));
    const size_t before = stage::LoggedLines().size();
    const MSIHANDLE record = platform::MsiCreateRecord(1);
    ASSERT_NE(record, 0u);
    EXPECT_EQ(platform::MsiRecordSetStringW(record, 0, c.field0), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(platform::MsiRecordSetStringW(record, 1, L"F1"), static_cast<UINT>(ERROR_SUCCESS));
    platform::MsiProcessMessage(session, INSTALLMESSAGE_INFO, record);
    EXPECT_EQ(platform::MsiCloseHandle(record), static_cast<UINT>(ERROR_SUCCESS));
    const std::vector<std::wstring> lines = stage::LoggedLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), Expected(c));
  }
}

// Fields from 0 to the count the record was made with; above it ERROR_INVALID_FIELD.
TEST_F(Installer, RecordsKeepTheirFieldCount) {
  const MSIHANDLE one = platform::MsiCreateRecord(1);
  ASSERT_NE(one, 0u);
  EXPECT_EQ(platform::MsiRecordSetStringW(one, 0, L"x"), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(platform::MsiRecordSetStringW(one, 1, L"x"), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(platform::MsiRecordSetStringW(one, 2, L"x"), static_cast<UINT>(ERROR_INVALID_FIELD));
  EXPECT_EQ(platform::MsiCloseHandle(one), static_cast<UINT>(ERROR_SUCCESS));
  const MSIHANDLE none = platform::MsiCreateRecord(0);
  ASSERT_NE(none, 0u);
  EXPECT_EQ(platform::MsiRecordSetStringW(none, 0, L"x"), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(platform::MsiRecordSetStringW(none, 1, L"x"), static_cast<UINT>(ERROR_INVALID_FIELD));
  EXPECT_EQ(platform::MsiCloseHandle(none), static_cast<UINT>(ERROR_SUCCESS));
  // With no record nothing is taken, as LogInfo relies on when none could be made.
  EXPECT_EQ(platform::MsiRecordSetStringW(0, 0, L"x"), static_cast<UINT>(ERROR_INVALID_HANDLE));
}

struct ReadCase {
  const char* name;
  bool buffer;
  DWORD count;
  UINT result;
  DWORD countAfter;
  const wchar_t* stored;  // what the buffer holds afterwards, when one is given
};

// "value" has 5 characters: copied as far as it fits and terminated; the length written back.
// Without a buffer the documentation gives no answer (it warns that a null output argument gets
// inconsistent ones); Wine answers 0 and writes the length, and the fake follows Wine. The
// library always passes a buffer.
TEST_F(Installer, PropertyReadsCountWhatTheyNeed) {
  const MSIHANDLE session = stage::Session();
  ASSERT_EQ(platform::MsiSetPropertyW(session, kProperty, kValue), static_cast<UINT>(ERROR_SUCCESS));
  const std::vector<ReadCase> cases = {
      {"no buffer, count 0", false, 0, ERROR_SUCCESS, 5, nullptr},
      {"no buffer, count 8", false, 8, ERROR_SUCCESS, 5, nullptr},
      {"count 0", true, 0, ERROR_MORE_DATA, 5, L"zzzzzzz"},
      {"count 3", true, 3, ERROR_MORE_DATA, 5, L"va"},
      {"count 5, no room for the terminator", true, 5, ERROR_MORE_DATA, 5, L"valu"},
      {"count 6", true, 6, ERROR_SUCCESS, 5, L"value"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR buffer[8] = {L'z', L'z', L'z', L'z', L'z', L'z', L'z', L'\0'};
    DWORD count = c.count;
    EXPECT_EQ(platform::MsiGetPropertyW(session, kProperty, c.buffer ? buffer : nullptr, &count),
              c.result);
    EXPECT_EQ(count, c.countAfter);
    if (c.stored != nullptr) {
      EXPECT_EQ(std::wstring(buffer), c.stored);
    }
  }
  WCHAR buffer[8] = {};
  EXPECT_EQ(platform::MsiGetPropertyW(session, kProperty, buffer, nullptr),
            static_cast<UINT>(ERROR_INVALID_PARAMETER));
}

// A read that is refused answers its code for that read alone and leaves the buffer as it was;
// the next read, of another property, is answered as ever. The scripted session can refuse one
// property by name in the same way (World::propertyFailures).
TEST_F(Installer, ARefusedReadLeavesTheBufferAndOtherReadsAlone) {
  const MSIHANDLE session = stage::Session();
  ASSERT_EQ(platform::MsiSetPropertyW(session, kProperty, kValue), static_cast<UINT>(ERROR_SUCCESS));
  WCHAR buffer[8] = {L'z', L'z', L'\0'};
  DWORD count = 8;
  EXPECT_EQ(platform::MsiGetPropertyW(0, L"CorvaneContractOther", buffer, &count),
            static_cast<UINT>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(std::wstring(buffer), L"zz");
  count = 8;
  EXPECT_EQ(platform::MsiGetPropertyW(session, kProperty, buffer, &count),
            static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(std::wstring(buffer), kValue);
}

}  // namespace
