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

HANDLE CreateFileW(LPCWSTR path, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
  return ::CreateFileW(path, desiredAccess, shareMode, securityAttributes, creationDisposition,
                       flagsAndAttributes, templateFile);
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  return ::GetFileInformationByHandle(file, information);
}

DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR path, DWORD pathLength, DWORD flags) {
  return ::GetFinalPathNameByHandleW(file, path, pathLength, flags);
}

BOOL GetVolumeInformationByHandleW(HANDLE file, LPWSTR volumeName, DWORD volumeNameSize,
                                   LPDWORD serialNumber, LPDWORD maximumComponentLength,
                                   LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                                   DWORD fileSystemNameSize) {
  return ::GetVolumeInformationByHandleW(file, volumeName, volumeNameSize, serialNumber,
                                         maximumComponentLength, fileSystemFlags, fileSystemName,
                                         fileSystemNameSize);
}

UINT GetDriveTypeW(LPCWSTR rootPath) {
  return ::GetDriveTypeW(rootPath);
}

DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION information,
                      PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                      PSECURITY_DESCRIPTOR* descriptor) {
  return ::GetSecurityInfo(handle, objectType, information, owner, group, dacl, sacl, descriptor);
}

HLOCAL LocalFree(HLOCAL memory) {
  return ::LocalFree(memory);
}

BOOL GetAce(PACL acl, DWORD index, LPVOID* ace) {
  return ::GetAce(acl, index, ace);
}

BOOL EqualSid(PSID first, PSID second) {
  return ::EqualSid(first, second);
}

HANDLE GetCurrentThread() {
  return ::GetCurrentThread();
}

HANDLE GetCurrentProcess() {
  return ::GetCurrentProcess();
}

BOOL OpenThreadToken(HANDLE thread, DWORD desiredAccess, BOOL openAsSelf, PHANDLE token) {
  return ::OpenThreadToken(thread, desiredAccess, openAsSelf, token);
}

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
  return ::OpenProcessToken(process, desiredAccess, token);
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass,
                         LPVOID information, DWORD informationLength, PDWORD returnLength) {
  return ::GetTokenInformation(token, informationClass, information, informationLength,
                               returnLength);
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
