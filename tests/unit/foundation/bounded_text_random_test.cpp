// The three bounded functions against a plain model: build the whole text, then keep what fits.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/bounded_text.h"

namespace {

constexpr WCHAR kCanary = 0xBEEF;
constexpr size_t kFence = 3;

struct Expected {
  TextStatus status;
  std::wstring stored;
};

Expected Keep(const std::wstring& whole, size_t room) {
  if (whole.size() <= room - 1) return {S_OK, whole};
  return {STRSAFE_E_INSUFFICIENT_BUFFER, whole.substr(0, room - 1)};
}

class Generator {
 public:
  explicit Generator(unsigned seed) : engine_(seed) {}

  size_t Capacity() {
    return Pick(2) == 0 ? 1 + Pick(12) : 255 + Pick(11);
  }

  std::wstring Text(size_t longest) {
    static const WCHAR kAlphabet[] = L"abcXYZ09 \\.;=%\x00E9\x4E2D\xD83D\xDE00";
    std::wstring text;
    const size_t length = Pick(longest + 1);
    for (size_t index = 0; index < length; ++index) {
      text += kAlphabet[Pick(sizeof(kAlphabet) / sizeof(WCHAR) - 1)];
    }
    return text;
  }

  size_t Pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(engine_); }
  int Number() { return static_cast<int>(static_cast<unsigned>(engine_())); }

 private:
  std::mt19937 engine_;
};

struct Fenced {
  explicit Fenced(size_t capacity) : capacity(capacity), units(capacity + kFence, kCanary) {}
  bool FenceIntact() const {
    for (size_t index = capacity; index < units.size(); ++index)
      if (units[index] != kCanary) return false;
    return true;
  }
  size_t capacity;
  std::vector<WCHAR> units;
};

TEST(BoundedTextModel, HundredThousandRandomCasesAgree) {
  Generator random(20261222);
  int mismatches = 0;
  for (int round = 0; round < 120000; ++round) {
    const size_t capacity = random.Capacity();
    Fenced buffer(capacity);
    Expected expected{};
    TextStatus status = S_OK;
    switch (round % 3) {
      case 0: {  // FormatBounded with every directive
        const std::wstring first = random.Text(capacity + 4);
        const std::wstring second = random.Text(8);
        const int signedNumber = random.Number();
        const unsigned unsignedNumber = static_cast<unsigned>(random.Number());
        status = FormatBounded(buffer.units.data(), capacity, L"%s<%d>%s|%u|%lu", first.c_str(),
                               signedNumber, second.c_str(), unsignedNumber,
                               static_cast<unsigned long>(unsignedNumber));
        const std::wstring whole = first + L"<" + std::to_wstring(signedNumber) + L">" + second +
                                   L"|" + std::to_wstring(unsignedNumber) + L"|" +
                                   std::to_wstring(unsignedNumber);
        expected = Keep(whole, capacity);
        break;
      }
      case 1: {  // CopyBounded, whole or a front part
        const std::wstring source = random.Text(capacity + 4);
        const size_t front = random.Pick(3) == 0 ? random.Pick(capacity + 6) : size_t(-1);
        status = CopyBounded(buffer.units.data(), capacity, source.c_str(), front);
        const std::wstring taken = source.substr(0, front);
        expected = taken.size() >= capacity ? Expected{STRSAFE_E_INSUFFICIENT_BUFFER,
                                                       taken.substr(0, capacity - 1)}
                                            : Expected{S_OK, taken};
        break;
      }
      default: {  // AppendBounded onto a terminated or an unterminated destination
        const bool terminated = random.Pick(10) != 0;
        const std::wstring start = random.Text(capacity - 1).substr(0, capacity - 1);
        const std::wstring source = random.Text(capacity + 4);
        std::fill(buffer.units.begin(), buffer.units.begin() + capacity, L'u');
        if (terminated) {
          start.copy(buffer.units.data(), start.size());
          buffer.units[start.size()] = L'\0';
        }
        const std::vector<WCHAR> before = buffer.units;
        status = AppendBounded(buffer.units.data(), capacity, source.c_str());
        if (!terminated) {
          if (status != E_INVALIDARG || buffer.units != before) ++mismatches;
          continue;
        }
        expected = Keep(start + source, capacity);
        break;
      }
    }
    const std::wstring stored(buffer.units.data());
    if (status != expected.status || stored != expected.stored || !buffer.FenceIntact()) {
      ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
