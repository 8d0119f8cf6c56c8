// The installer session: records, informational messages and properties.
#include "fake_windows/world.h"
#include "platform/platform.h"

namespace platform {

using fake::TheWorld;

MSIHANDLE MsiCreateRecord(UINT fieldCount) {
  fake::World& world = TheWorld();
  if (world.Failure("MsiCreateRecord")) {
    return 0;
  }
  const MSIHANDLE record = static_cast<MSIHANDLE>(world.OpenHandle(L"record"));
  world.records[record] = fake::MessageRecord{fieldCount, {}};
  return record;
}

// Fields 0 to the count the record was made with; any other answers ERROR_INVALID_FIELD.
UINT MsiRecordSetStringW(MSIHANDLE record, UINT field, LPCWSTR value) {
  fake::World& world = TheWorld();
  if (!world.IsOpen(L"record", record)) {
    return ERROR_INVALID_HANDLE;
  }
  fake::MessageRecord& fields = world.records[record];
  if (field > fields.fieldCount) {
    return ERROR_INVALID_FIELD;
  }
  fields.fields[field] = value != nullptr ? value : L"";
  return ERROR_SUCCESS;
}

int MsiProcessMessage(MSIHANDLE session, INSTALLMESSAGE messageType, MSIHANDLE record) {
  fake::World& world = TheWorld();
  if (session != fake::kSession || !world.IsOpen(L"record", record)) {
    return -1;
  }
  if ((messageType & 0xFF000000) == INSTALLMESSAGE_INFO) {
    // Field 0 is a template to the engine, as on Windows: what reaches the log is its expansion.
    // Without one (an empty field 0 is a null one) the engine logs each field as "n: value ".
    const fake::MessageRecord& fields = world.records[record];
    auto field0 = fields.fields.find(0);
    std::wstring line;
    if (field0 == fields.fields.end() || field0->second.empty()) {
      for (UINT field = 1; field <= fields.fieldCount; ++field) {
        auto value = fields.fields.find(field);
        line += std::to_wstring(field) + L": " + (value != fields.fields.end() ? value->second : L"") + L" ";
      }
    } else {
      line = fake::ExpandTemplate(field0->second,
                                  fake::TemplateSources{&fields, &world.properties, &world.environment});
    }
    world.log.push_back(line);
    world.Record(L"log: " + line);
  }
  return IDOK;
}

UINT MsiCloseHandle(MSIHANDLE handle) {
  fake::World& world = TheWorld();
  if (!world.CloseHandle(L"record", handle)) {
    return ERROR_INVALID_HANDLE;
  }
  world.records.erase(handle);
  return ERROR_SUCCESS;
}

// As the engine does it: the value is copied as far as it fits and always terminated, the length
// without terminator is written back, and ERROR_MORE_DATA tells that it did not fit. Without a
// buffer the call only measures: it writes the length and answers 0.
UINT MsiGetPropertyW(MSIHANDLE session, LPCWSTR name, LPWSTR value, LPDWORD valueCount) {
  fake::World& world = TheWorld();
  world.propertyReads.push_back(name);
  if (session != fake::kSession) {
    return ERROR_INVALID_HANDLE;
  }
  if (world.Failure("MsiGetPropertyW")) {
    return world.lastError;
  }
  auto refused = world.propertyFailures.find(name);
  if (refused != world.propertyFailures.end()) {
    return refused->second;
  }
  if (valueCount == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  auto found = world.properties.find(name);
  const std::wstring text = found != world.properties.end() ? found->second : L"";
  if (value == nullptr) {
    *valueCount = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
  }
  if (*valueCount > 0) {
    const size_t copied = text.size() < *valueCount - 1 ? text.size() : *valueCount - 1;
    text.copy(value, copied);
    value[copied] = L'\0';
  }
  const DWORD capacity = *valueCount;
  *valueCount = static_cast<DWORD>(text.size());
  return text.size() >= capacity ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

UINT MsiSetPropertyW(MSIHANDLE session, LPCWSTR name, LPCWSTR value) {
  fake::World& world = TheWorld();
  world.Record(std::wstring(L"set property ") + name + L"=" + (value != nullptr ? value : L""));
  if (session != fake::kSession) {
    return ERROR_INVALID_HANDLE;
  }
  if (world.Failure("MsiSetPropertyW")) {
    return world.lastError;
  }
  world.properties[name] = value != nullptr ? value : L"";
  return ERROR_SUCCESS;
}

}  // namespace platform
