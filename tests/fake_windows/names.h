#pragma once
// Windows compares file, key, value and service names without regard to case; the tests use
// names where folding A to Z is enough.
#include <string>

namespace fake {

bool EqualIgnoringCase(const std::wstring& left, const std::wstring& right);

struct CaseInsensitiveLess {
  bool operator()(const std::wstring& left, const std::wstring& right) const;
};

}  // namespace fake
