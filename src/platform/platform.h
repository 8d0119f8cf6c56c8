#pragma once
// The one seam between the library and the system. Each declaration carries the Windows name and
// signature of the operation it stands for; windows.cpp forwards it to the real API, and the unit
// tests link a scripted Windows in its place.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <aclapi.h>

namespace platform {

// Windows Installer
MSIHANDLE MsiCreateRecord(UINT fieldCount);
UINT MsiRecordSetStringW(MSIHANDLE record, UINT field, LPCWSTR value);
int MsiProcessMessage(MSIHANDLE session, INSTALLMESSAGE messageType, MSIHANDLE record);
UINT MsiCloseHandle(MSIHANDLE handle);
UINT MsiGetPropertyW(MSIHANDLE session, LPCWSTR name, LPWSTR value, LPDWORD valueCount);
UINT MsiSetPropertyW(MSIHANDLE session, LPCWSTR name, LPCWSTR value);

// Module, errors, process heap
BOOL DisableThreadLibraryCalls(HMODULE module);
DWORD GetLastError();
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

// Service Control Manager
SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess);
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);
BOOL QueryServiceConfigW(SC_HANDLE service, LPQUERY_SERVICE_CONFIGW config, DWORD bufferBytes,
                         LPDWORD bytesNeeded);
BOOL CloseServiceHandle(SC_HANDLE handle);

// Files and the temporary folder
DWORD GetFileAttributesW(LPCWSTR path);
BOOL MoveFileExW(LPCWSTR existingPath, LPCWSTR newPath, DWORD flags);
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);

// File handles, their real paths and volumes, and security descriptors read by handle
HANDLE CreateFileW(LPCWSTR path, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR path, DWORD pathLength, DWORD flags);
BOOL GetVolumeInformationByHandleW(HANDLE file, LPWSTR volumeName, DWORD volumeNameSize,
                                   LPDWORD serialNumber, LPDWORD maximumComponentLength,
                                   LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                                   DWORD fileSystemNameSize);
UINT GetDriveTypeW(LPCWSTR rootPath);
DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION information,
                      PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                      PSECURITY_DESCRIPTOR* descriptor);
HLOCAL LocalFree(HLOCAL memory);
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace);
BOOL EqualSid(PSID first, PSID second);

// Tokens of the calling thread and process
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();
BOOL OpenThreadToken(HANDLE thread, DWORD desiredAccess, BOOL openAsSelf, PHANDLE token);
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass,
                         LPVOID information, DWORD informationLength, PDWORD returnLength);

// File version resources
DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD bytes, LPVOID block);
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT valueLength);

// Registry
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desiredAccess, PHKEY result);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataBytes);
LSTATUS RegCloseKey(HKEY key);

// Windows and message boxes
BOOL EnumWindows(WNDENUMPROC windowTest, LPARAM context);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
BOOL IsWindowVisible(HWND window);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
BOOL AllowSetForegroundWindow(DWORD processId);
HWND GetForegroundWindow();
DWORD GetCurrentThreadId();
BOOL AttachThreadInput(DWORD attachingThread, DWORD targetThread, BOOL attach);
BOOL SetForegroundWindow(HWND window);
BOOL BringWindowToTop(HWND window);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style);

// Processes
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL CloseHandle(HANDLE handle);

}  // namespace platform
