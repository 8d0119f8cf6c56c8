// The Service Control Manager: database and service handles from the world's ledger, and the
// two-call configuration query.
#include <cstring>

#include "fake_windows/world.h"
#include "platform/platform.h"

namespace fake {

namespace {

const wchar_t kManagerKind[] = L"sc-manager";
const wchar_t kServiceKind[] = L"service";

ServiceEntry* FindService(Services& services, const std::wstring& name) {
  for (auto& entry : services.entries) {
    if (EqualIgnoringCase(entry.first, name)) {
      return &entry.second;
    }
  }
  return nullptr;
}

DWORD StringBytes(const std::wstring& text) {
  return static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
}

// Copies a string into the block at the offset and answers where it landed.
wchar_t* PlaceString(unsigned char* block, DWORD* offset, const std::wstring& text) {
  wchar_t* placed = reinterpret_cast<wchar_t*>(block + *offset);
  std::memcpy(placed, text.c_str(), StringBytes(text));
  *offset += StringBytes(text);
  return placed;
}

std::wstring Describe(World& world, const void* buffer) {
  if (buffer == nullptr) {
    return L"none";
  }
  return world.IsOpen(L"heap", reinterpret_cast<std::uintptr_t>(buffer)) ? L"heap block"
                                                                          : L"other memory";
}

}  // namespace

// The record, then the command line, load-order group, dependencies (a double-terminated list,
// empty here), start name and display name, each with its terminator.
DWORD ServiceConfigBytes(const ServiceEntry& entry) {
  DWORD bytes = sizeof(QUERY_SERVICE_CONFIGW);
  if (entry.binaryPath) {
    bytes += StringBytes(*entry.binaryPath);
  }
  bytes += StringBytes(L"");
  bytes += 2 * sizeof(wchar_t);
  bytes += StringBytes(entry.startName);
  bytes += StringBytes(entry.displayName);
  return bytes;
}

}  // namespace fake

namespace platform {

using fake::TheWorld;

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess) {
  fake::World& world = TheWorld();
  world.Record(std::wstring(L"OpenSCManagerW machine=") +
               (machineName != nullptr ? machineName : L"(none)") + L" database=" +
               (databaseName != nullptr ? databaseName : L"(none)") +
               L" access=" + std::to_wstring(desiredAccess));
  if (world.Failure("OpenSCManagerW")) {
    return nullptr;
  }
  if (machineName != nullptr && machineName[0] != L'\0') {
    world.lastError = RPC_S_SERVER_UNAVAILABLE;
    return nullptr;
  }
  if (databaseName != nullptr && !fake::EqualIgnoringCase(databaseName, SERVICES_ACTIVE_DATABASEW)) {
    world.lastError = ERROR_DATABASE_DOES_NOT_EXIST;
    return nullptr;
  }
  world.Succeeded();
  return reinterpret_cast<SC_HANDLE>(world.OpenHandle(fake::kManagerKind));
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
  fake::World& world = TheWorld();
  world.Record(std::wstring(L"OpenServiceW ") + (serviceName != nullptr ? serviceName : L"(none)") +
               L" access=" + std::to_wstring(desiredAccess));
  if (!world.IsOpen(fake::kManagerKind, reinterpret_cast<std::uintptr_t>(manager))) {
    world.misuse.push_back(L"OpenServiceW on a handle that is not an open service database");
    world.lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if (world.Failure("OpenServiceW")) {
    return nullptr;
  }
  if (serviceName == nullptr || fake::FindService(world.services, serviceName) == nullptr) {
    world.lastError = ERROR_SERVICE_DOES_NOT_EXIST;
    return nullptr;
  }
  const std::uintptr_t id = world.OpenHandle(fake::kServiceKind);
  world.services.openServices[id] = serviceName;
  world.services.grantedAccess[id] = desiredAccess;
  world.Succeeded();
  return reinterpret_cast<SC_HANDLE>(id);
}

// The real contract: without a buffer big enough the call fails with ERROR_INSUFFICIENT_BUFFER and
// writes the size it needs into the count, leaving the buffer untouched; with one, it writes the
// record and its strings into the caller's block, the record's pointers pointing into that block.
BOOL QueryServiceConfigW(SC_HANDLE service, LPQUERY_SERVICE_CONFIGW config, DWORD bufferBytes,
                         LPDWORD bytesNeeded) {
  fake::World& world = TheWorld();
  const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(service);
  world.Record(L"QueryServiceConfigW buffer=" + fake::Describe(world, config) + L" size=" +
               std::to_wstring(bufferBytes) + L" count=" +
               (bytesNeeded != nullptr ? std::to_wstring(*bytesNeeded) : L"(none)"));
  if (!world.IsOpen(fake::kServiceKind, id)) {
    world.misuse.push_back(L"QueryServiceConfigW on a handle that is not an open service");
    world.lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  if (bytesNeeded == nullptr) {
    world.lastError = RPC_X_NULL_REF_POINTER;
    return FALSE;
  }
  if (config != nullptr && fake::UsedAfterFree(world, config, L"QueryServiceConfigW")) {
    world.lastError = ERROR_INVALID_ADDRESS;
    return FALSE;
  }
  if ((world.services.grantedAccess[id] & SERVICE_QUERY_CONFIG) == 0) {
    world.lastError = ERROR_ACCESS_DENIED;
    return FALSE;
  }
  fake::ServiceEntry* entry = fake::FindService(world.services, world.services.openServices[id]);
  if (entry == nullptr) {
    // Deleted while the handle was open.
    world.lastError = ERROR_SERVICE_MARKED_FOR_DELETE;
    return FALSE;
  }

  const bool sizing = config == nullptr && bufferBytes == 0;
  if (sizing && world.Failure("QueryServiceConfigW sizing")) {
    return FALSE;
  }
  if (!sizing && world.Failure("QueryServiceConfigW reading")) {
    return FALSE;
  }

  const DWORD needed = fake::ServiceConfigBytes(*entry);
  if (config == nullptr || bufferBytes < needed) {
    if (config == nullptr && bufferBytes != 0) {
      world.lastError = ERROR_INVALID_ADDRESS;
      return FALSE;
    }
    *bytesNeeded = sizing && world.services.sizingReportsNoBytes ? 0 : needed;
    world.lastError = ERROR_INSUFFICIENT_BUFFER;
    if (sizing && entry->binaryPathAfterSizing) {
      entry->binaryPath = *entry->binaryPathAfterSizing;
      entry->binaryPathAfterSizing.reset();
    }
    return FALSE;
  }

  unsigned char* block = reinterpret_cast<unsigned char*>(config);
  DWORD offset = sizeof(QUERY_SERVICE_CONFIGW);
  config->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  config->dwStartType = SERVICE_AUTO_START;
  config->dwErrorControl = SERVICE_ERROR_NORMAL;
  config->lpBinaryPathName =
      entry->binaryPath ? fake::PlaceString(block, &offset, *entry->binaryPath) : nullptr;
  config->lpLoadOrderGroup = fake::PlaceString(block, &offset, L"");
  config->dwTagId = 0;
  config->lpDependencies = reinterpret_cast<wchar_t*>(block + offset);
  std::memset(block + offset, 0, 2 * sizeof(wchar_t));
  offset += 2 * sizeof(wchar_t);
  config->lpServiceStartName = fake::PlaceString(block, &offset, entry->startName);
  config->lpDisplayName = fake::PlaceString(block, &offset, entry->displayName);
  *bytesNeeded = needed;
  world.Succeeded();
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  fake::World& world = TheWorld();
  const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(handle);
  if (world.IsOpen(fake::kServiceKind, id)) {
    world.services.openServices.erase(id);
    world.services.grantedAccess.erase(id);
    world.CloseHandle(fake::kServiceKind, id);
    world.Succeeded();
    return TRUE;
  }
  if (world.IsOpen(fake::kManagerKind, id)) {
    world.CloseHandle(fake::kManagerKind, id);
    world.Succeeded();
    return TRUE;
  }
  // Neither kind: journal it as a service-manager handle so the misuse shows.
  world.CloseHandle(L"sc-handle", id);
  world.lastError = ERROR_INVALID_HANDLE;
  return FALSE;
}

}  // namespace platform
