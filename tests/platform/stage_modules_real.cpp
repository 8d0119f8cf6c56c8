#include "platform/stage_modules.h"

#include "harness/engine_session.h"

namespace stage {

HMODULE LoadedModule(Tls tls) {
  const wchar_t* name = tls == Tls::Static ? L"static_tls_module.dll" : L"CorvaneNativeCA.dll";
  return LoadLibraryW(e2e::ArtifactPath(name).c_str());
}

void Unload(HMODULE module) {
  if (module != nullptr) FreeLibrary(module);
}

}  // namespace stage
