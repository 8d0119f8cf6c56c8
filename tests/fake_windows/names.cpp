#include "fake_windows/names.h"

namespace fake {

namespace {

wchar_t Fold(wchar_t character) {
  return (character >= L'A' && character <= L'Z') ? static_cast<wchar_t>(character + 32) : character;
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::wstring& left, const std::wstring& right) const {
  const size_t length = left.size() < right.size() ? left.size() : right.size();
  for (size_t index = 0; index < length; ++index) {
    const wchar_t a = Fold(left[index]);
    const wchar_t b = Fold(right[index]);
    if (a != b) {
      return a < b;
    }
  }
  return left.size() < right.size();
}

bool EqualIgnoringCase(const std::wstring& left, const std::wstring& right) {
  return !CaseInsensitiveLess()(left, right) && !CaseInsensitiveLess()(right, left);
}

}  // namespace fake
