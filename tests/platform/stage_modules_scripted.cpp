#include "platform/stage_modules.h"

#include "fake_windows/world.h"

namespace stage {

HMODULE LoadedModule(Tls tls) {
  fake::World& world = fake::TheWorld();
  const HMODULE module = reinterpret_cast<HMODULE>(world.nextHandle++ << 16);
  if (tls == Tls::Static) world.staticTlsModules.insert(module);
  return module;
}

void Unload(HMODULE module) { fake::TheWorld().staticTlsModules.erase(module); }

}  // namespace stage
