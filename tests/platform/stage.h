#pragma once
// Arranging the state a contract case needs, in one of two worlds: the scripted Windows of the
// unit tests, or real Windows (Wine here) in a scratch folder, key and service of this process.
// Each case runs between Begin and End; End takes away everything the case arranged.
#include <windows.h>
#include <msi.h>

#include <string>
#include <vector>

namespace stage {

enum class Side { Scripted, Real };
Side ThisSide();
// The real side running under Wine rather than Windows.
bool UnderWine();

void Begin();
// What the scripted world saw go wrong (handles misused or left open); nothing on the real side.
std::vector<std::string> End();

// Files. Root is a fresh folder for each case, without a trailing backslash. Paths are full
// paths and may be 260 characters or longer.
std::wstring Root();
void File(const std::wstring& path, const std::string& bytes = "");
void Folder(const std::wstring& path);
void ReadOnly(const std::wstring& path);
// The bytes of a file, or nothing when there is no such file; found tells which.
std::string FileBytes(const std::wstring& path, bool* found);
// The folder relative names resolve against, until End.
void CurrentFolder(const std::wstring& path);
// The TMP variable that GetTempPathW reads first, until End.
void TempVariable(const std::wstring& value);

// A folder holding target.txt, with a symbolic link to the folder and one to the file, made
// before the case: under Wine only the Linux side can make a link (tests/platform/link_fixtures.sh
// through CTest's e2e.platform).
struct Links {
  std::wstring folder;      // holds target.txt
  std::wstring file;        // folder + \target.txt
  std::wstring folderLink;  // a directory link to folder
  std::wstring fileLink;    // a file link to file
};
Links SymbolicLinks();
// The 8.3 name of an existing folder of Root whose own name is not 8.3, as GetShortPathNameW
// gives it: the same folder, reached by another name.
std::wstring ShortName(const std::wstring& folder);

// Security of a file or folder set by name, as a program with the right would set it: an owner
// (a SID string) or a protected DACL (SDDL, "D:P...").
void Owner(const std::wstring& path, const std::wstring& sid);
void Dacl(const std::wstring& path, const std::wstring& sddl);
// The calling thread impersonates the process's own user, until End.
void ImpersonatingSelf();

// Programs: a small program that ends at once with exit code 0, with the version resource asked.
// The versions are the host fixtures' (tests/fixture_versions.cmake).
enum class Version { None, BelowMinimum, AtMinimum };
void Program(const std::wstring& path, Version version = Version::None);
// A program that never ends by itself once started.
void HangingProgram(const std::wstring& path);

// A service registered with the command line; answers its name. Deleted at End.
std::wstring Service(const std::wstring& commandLine);

// A key of this case under HKEY_LOCAL_MACHINE in one view (KEY_WOW64_64KEY or KEY_WOW64_32KEY),
// and a value in it stored with exactly these bytes (terminator or not).
std::wstring Key();
void Value(REGSAM view, const std::wstring& name, DWORD type, const std::string& bytes);

// A visible top-level window of this process's thread. Destroyed at End.
HWND VisibleWindow();

// An installer session on the upgrade package; what MsiProcessMessage put into its log since
// the session was opened, as the engine wrote it.
MSIHANDLE Session();
std::vector<std::wstring> LoggedLines();

// A module loaded into this process, with or without static thread-local storage: scripted, a
// handle the fake loader knows as such; real, the built library itself or a fixture DLL with
// thread_local data. Unloaded at End.
enum class Tls { None, Static };
HMODULE LoadedModule(Tls tls);

}  // namespace stage
