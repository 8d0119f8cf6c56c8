#pragma once
// Shorthands for the state the carry-over tests state: Uninstall entries in either view.
#include <string>

#include "fake_windows/world.h"

namespace carry_over_test {

constexpr wchar_t kProduct[] = L"{11111111-2222-3333-4444-555555555555}";

inline std::wstring UninstallKey(const std::wstring& productCode = kProduct) {
  return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + productCode;
}

// An entry of the product; a null text leaves that value out.
inline void Register(fake::World* world, fake::View view, const wchar_t* version,
                     const wchar_t* location, const std::wstring& productCode = kProduct) {
  // The key exists even when it holds neither value.
  world->registry.Key(view, UninstallKey(productCode));
  if (version != nullptr) {
    world->registry.SetString(view, UninstallKey(productCode), L"DisplayVersion", version);
  }
  if (location != nullptr) {
    world->registry.SetString(view, UninstallKey(productCode), L"InstallLocation", location);
  }
}

inline std::wstring Found(const wchar_t* view, const std::wstring& version,
                          const std::wstring& location) {
  return std::wstring(L"Found in ") + view + L" registry - version: '" + version +
         L"', location: '" + location + L"'";
}

}  // namespace carry_over_test
