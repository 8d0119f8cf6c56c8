// The scripted side: everything is stated in the fake world, which is fresh for each case.
#include "platform/stage.h"

#include "fake_windows/paths.h"
#include "fake_windows/world.h"
#include "fixture_versions.h"

namespace stage {

namespace {

const wchar_t kRoot[] = L"C:\\contract";
const wchar_t kKey[] = L"SOFTWARE\\CorvaneContract";
const wchar_t kService[] = L"CorvaneContract";

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace

Side ThisSide() { return Side::Scripted; }
bool UnderWine() { return false; }

void Begin() {
  fake::World& world = fake::ResetWorld();
  world.AddFolder(kRoot);
}

std::vector<std::string> End() {
  fake::World& world = fake::TheWorld();
  std::vector<std::string> breaches;
  for (const std::wstring& breach : world.misuse) {
    breaches.push_back("misuse: " + Narrow(breach));
  }
  for (const auto& handle : world.open) {
    breaches.push_back("left open: " + Narrow(handle.second) + "#" + std::to_string(handle.first));
  }
  return breaches;
}

std::wstring Root() { return kRoot; }

void File(const std::wstring& path, const std::string& bytes) {
  fake::TheWorld().AddFile(path, bytes);
}

void Folder(const std::wstring& path) { fake::TheWorld().AddFolder(path); }

void ReadOnly(const std::wstring& path) {
  fake::TheWorld().files[path].attributes |= FILE_ATTRIBUTE_READONLY;
}

std::string FileBytes(const std::wstring& path, bool* found) {
  const fake::World& world = fake::TheWorld();
  auto file = world.files.find(path);
  *found = file != world.files.end() && (file->second.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return *found ? file->second.content : std::string();
}

void CurrentFolder(const std::wstring& path) { fake::TheWorld().currentFolder = path; }

void TempVariable(const std::wstring& value) { fake::TheWorld().tempPath = value; }

Links SymbolicLinks() {
  fake::World& world = fake::TheWorld();
  const std::wstring base = std::wstring(kRoot) + L"\\links";
  const Links links{base + L"\\target", base + L"\\target\\target.txt", base + L"\\folder-link",
                    base + L"\\file-link"};
  world.AddFolder(links.folder);
  world.AddFile(links.file, "target");
  // A link is an entry of its own, with the reparse attribute, naming where it leads.
  world.AddFile(links.folderLink, "", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  world.AddFile(links.folderLink + L"\\target.txt", "target");
  world.AddFile(links.fileLink, "target", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT);
  world.security.objects[links.folderLink] = fake::ObjectSecurity{L"", L"", true, links.folder};
  world.security.objects[links.fileLink] = fake::ObjectSecurity{L"", L"", true, links.file};
  return links;
}

// The first six characters that an 8.3 name may hold, upper case, then ~1; the folder's entries
// are stated again under it, and the short name resolves to the long one.
std::wstring ShortName(const std::wstring& folder) {
  fake::World& world = fake::TheWorld();
  const size_t separator = folder.find_last_of(L'\\');
  std::wstring stem;
  for (wchar_t character : folder.substr(separator + 1)) {
    if (character != L' ' && character != L'.' && stem.size() < 6) stem += towupper(character);
  }
  const std::wstring shortName = folder.substr(0, separator + 1) + stem + L"~1";
  fake::FileTable again;
  for (const auto& entry : world.files) {
    if (fake::EqualIgnoringCase(entry.first.substr(0, folder.size()), folder) &&
        (entry.first.size() == folder.size() || entry.first[folder.size()] == L'\\')) {
      again[shortName + entry.first.substr(folder.size())] = entry.second;
    }
  }
  world.files.insert(again.begin(), again.end());
  world.security.objects[shortName].realPath = folder;
  return shortName;
}

void Owner(const std::wstring& path, const std::wstring& sid) {
  fake::TheWorld().security.objects[path].owner = sid;
}

void Dacl(const std::wstring& path, const std::wstring& sddl) {
  fake::TheWorld().security.objects[path].dacl = sddl;
}

void ImpersonatingSelf() {
  fake::World& world = fake::TheWorld();
  world.security.threadUser = world.security.processUser;
}

void Program(const std::wstring& path, Version version) {
  fake::World& world = fake::TheWorld();
  world.AddProgram(path);
  if (version == Version::None) {
    return;
  }
  fake::VersionResource& resource = world.versionResources.byPath[path];
  const fixture_versions::FixtureVersion& fixture =
      version == Version::BelowMinimum ? fixture_versions::kHostBelowMinimum : fixture_versions::kHostAtMinimum;
  resource.fileVersionMs = fixture.ms;
  resource.fileVersionLs = fixture.ls;
}

void HangingProgram(const std::wstring& path) {
  fake::World& world = fake::TheWorld();
  world.AddProgram(path);
  world.processes.hangs = true;
}

std::wstring Service(const std::wstring& commandLine) {
  fake::ServiceEntry entry;
  entry.binaryPath = commandLine;
  entry.displayName = kService;
  fake::TheWorld().services.entries[kService] = entry;
  return kService;
}

std::wstring Key() { return kKey; }

void Value(REGSAM view, const std::wstring& name, DWORD type, const std::string& bytes) {
  const fake::View side = view == KEY_WOW64_32KEY ? fake::View::Bits32 : fake::View::Bits64;
  fake::TheWorld().registry.SetBytes(side, kKey, name, type, bytes);
}

HWND VisibleWindow() {
  fake::World& world = fake::TheWorld();
  const HWND window = fake::WindowHandle(static_cast<unsigned>(world.desktop.windows.size() + 1));
  world.desktop.windows.push_back(fake::TopLevelWindow{
      window, world.desktop.currentProcessId, world.desktop.currentThreadId, true,
      WS_OVERLAPPEDWINDOW | WS_VISIBLE});
  return window;
}

MSIHANDLE Session() { return fake::kSession; }

std::vector<std::wstring> LoggedLines() { return fake::TheWorld().log; }

HMODULE LoadedModule(Tls tls) {
  fake::World& world = fake::TheWorld();
  const HMODULE module = reinterpret_cast<HMODULE>(world.nextHandle++ << 16);
  if (tls == Tls::Static) world.staticTlsModules.insert(module);
  return module;
}

}  // namespace stage
