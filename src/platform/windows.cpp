// Each operation of the seam, forwarded unchanged to the Windows API of the same name.
#include "platform/platform.h"

namespace platform {

MSIHANDLE MsiCreateRecord(UINT fieldCount) {
  return ::MsiCreateRecord(fieldCount);
}

UINT MsiRecordSetStringW(MSIHANDLE record, UINT field, LPCWSTR value) {
  return ::MsiRecordSetStringW(record, field, value);
}

int MsiProcessMessage(MSIHANDLE session, INSTALLMESSAGE messageType, MSIHANDLE record) {
  return ::MsiProcessMessage(session, messageType, record);
}

UINT MsiCloseHandle(MSIHANDLE handle) {
  return ::MsiCloseHandle(handle);
}

UINT MsiGetPropertyW(MSIHANDLE session, LPCWSTR name, LPWSTR value, LPDWORD valueCount) {
  return ::MsiGetPropertyW(session, name, value, valueCount);
}

UINT MsiSetPropertyW(MSIHANDLE session, LPCWSTR name, LPCWSTR value) {
  return ::MsiSetPropertyW(session, name, value);
}

BOOL DisableThreadLibraryCalls(HMODULE module) {
  return ::DisableThreadLibraryCalls(module);
}

DWORD GetLastError() {
  return ::GetLastError();
}

HANDLE GetProcessHeap() {
  return ::GetProcessHeap();
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  return ::HeapAlloc(heap, flags, bytes);
}

BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) {
  return ::HeapFree(heap, flags, block);
}

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess) {
  return ::OpenSCManagerW(machineName, databaseName, desiredAccess);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
  return ::OpenServiceW(manager, serviceName, desiredAccess);
}

BOOL QueryServiceConfigW(SC_HANDLE service,
                         LPQUERY_SERVICE_CONFIGW config,
                         DWORD bufferBytes,
                         LPDWORD bytesNeeded) {
  return ::QueryServiceConfigW(service, config, bufferBytes, bytesNeeded);
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  return ::CloseServiceHandle(handle);
}

DWORD GetFileAttributesW(LPCWSTR path) {
  return ::GetFileAttributesW(path);
}

BOOL MoveFileExW(LPCWSTR existingPath, LPCWSTR newPath, DWORD flags) {
  return ::MoveFileExW(existingPath, newPath, flags);
}

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  return ::GetTempPathW(bufferLength, buffer);
}

DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) {
  return ::GetFileVersionInfoSizeW(path, handle);
}

BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD bytes, LPVOID block) {
  return ::GetFileVersionInfoW(path, handle, bytes, block);
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT valueLength) {
  return ::VerQueryValueW(block, subBlock, value, valueLength);
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desiredAccess, PHKEY result) {
  return ::RegOpenKeyExW(key, subKey, options, desiredAccess, result);
}

LSTATUS RegQueryValueExW(HKEY key,
                         LPCWSTR valueName,
                         LPDWORD reserved,
                         LPDWORD type,
                         LPBYTE data,
                         LPDWORD dataBytes) {
  return ::RegQueryValueExW(key, valueName, reserved, type, data, dataBytes);
}

LSTATUS RegCloseKey(HKEY key) {
  return ::RegCloseKey(key);
}

BOOL EnumWindows(WNDENUMPROC windowTest, LPARAM context) {
  return ::EnumWindows(windowTest, context);
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  return ::GetWindowThreadProcessId(window, processId);
}

BOOL IsWindowVisible(HWND window) {
  return ::IsWindowVisible(window);
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  return ::GetWindowLongPtrW(window, index);
}

BOOL AllowSetForegroundWindow(DWORD processId) {
  return ::AllowSetForegroundWindow(processId);
}

HWND GetForegroundWindow() {
  return ::GetForegroundWindow();
}

DWORD GetCurrentThreadId() {
  return ::GetCurrentThreadId();
}

BOOL AttachThreadInput(DWORD attachingThread, DWORD targetThread, BOOL attach) {
  return ::AttachThreadInput(attachingThread, targetThread, attach);
}

BOOL SetForegroundWindow(HWND window) {
  return ::SetForegroundWindow(window);
}

BOOL BringWindowToTop(HWND window) {
  return ::BringWindowToTop(window);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  return ::MessageBoxW(owner, text, caption, style);
}

BOOL CreateProcessW(LPCWSTR applicationName,
                    LPWSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles,
                    DWORD creationFlags,
                    LPVOID environment,
                    LPCWSTR currentDirectory,
                    LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  return ::CreateProcessW(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles, creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return ::WaitForSingleObject(handle, milliseconds);
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  return ::TerminateProcess(process, exitCode);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  return ::GetExitCodeProcess(process, exitCode);
}

BOOL CloseHandle(HANDLE handle) {
  return ::CloseHandle(handle);
}

}  // namespace platform
