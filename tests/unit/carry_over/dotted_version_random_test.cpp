// CompareDottedVersions against a plain model of the scan: up to four decimal numbers separated by
// single dots, each after optional blanks and an optional sign, stopping at the first misfit.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "carry_over/dotted_version.h"

namespace {

bool IsBlank(wchar_t character) {
  return character == L' ' || character == L'\t' || character == L'\n' || character == L'\r' ||
         character == L'\v' || character == L'\f';
}

bool IsDigit(wchar_t character) { return character >= L'0' && character <= L'9'; }

void ModelRead(const std::wstring& text, long long parts[4]) {
  for (int index = 0; index < 4; ++index) parts[index] = 0;
  size_t at = 0;
  for (int index = 0; index < 4; ++index) {
    if (index > 0) {
      if (at >= text.size() || text[at] != L'.') return;
      ++at;
    }
    while (at < text.size() && IsBlank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) {
      negative = text[at] == L'-';
      ++at;
    }
    if (at >= text.size() || !IsDigit(text[at])) return;
    long long number = 0;
    while (at < text.size() && IsDigit(text[at])) {
      number = number * 10 + (text[at] - L'0');
      ++at;
    }
    parts[index] = negative ? -number : number;
  }
}

int ModelCompare(const std::wstring& first, const std::wstring& second) {
  if (first.empty()) return -1;
  if (second.empty()) return 1;
  long long a[4];
  long long b[4];
  ModelRead(first, a);
  ModelRead(second, b);
  for (int index = 0; index < 4; ++index) {
    if (a[index] != b[index]) return a[index] > b[index] ? 1 : -1;
  }
  return 0;
}

class VersionGenerator {
 public:
  explicit VersionGenerator(unsigned seed) : engine_(seed) {}

  // Mostly well-formed versions near one another, so that equal and close pairs are common,
  // mixed with blanks, signs, letters, stray dots and extra parts.
  std::wstring Version() {
    std::wstring text;
    const size_t parts = Pick(7);
    for (size_t part = 0; part < parts; ++part) {
      if (part > 0) text += Pick(12) == 0 ? Noise() : L'.';
      if (Pick(10) == 0) text += Pick(2) == 0 ? L' ' : L'\t';
      if (Pick(10) == 0) text += Pick(2) == 0 ? L'-' : L'+';
      if (Pick(15) == 0) text += Noise();
      // At most nine digits: every number fits a signed 32-bit integer.
      const size_t digits = Pick(8) == 0 ? 1 + Pick(9) : 1 + Pick(2);
      for (size_t digit = 0; digit < digits; ++digit) {
        text += static_cast<wchar_t>(L'0' + (digits <= 2 ? Pick(4) : Pick(10)));
      }
    }
    if (Pick(8) == 0) text += Noise();
    return text;
  }

 private:
  wchar_t Noise() {
    static const wchar_t kNoise[] = L"ab-+. \tXz_";
    return kNoise[Pick(sizeof(kNoise) / sizeof(wchar_t) - 1)];
  }
  size_t Pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(engine_); }
  std::mt19937 engine_;
};

TEST(CompareDottedVersionsRandom, AgreesWithThePlainModel) {
  VersionGenerator generator(20240611u);
  const int kPairs = 200000;
  int mismatches = 0;
  int answers[3] = {0, 0, 0};
  for (int pair = 0; pair < kPairs; ++pair) {
    const std::wstring first = generator.Version();
    const std::wstring second = pair % 5 == 0 ? first : generator.Version();
    const int expected = ModelCompare(first, second);
    const int actual = CompareDottedVersions(first.c_str(), second.c_str());
    if (actual != expected) {
      if (++mismatches <= 10) {
        ADD_FAILURE() << "'" << std::string(first.begin(), first.end()) << "' vs '"
                      << std::string(second.begin(), second.end()) << "': " << actual
                      << ", model " << expected;
      }
    } else {
      ++answers[expected + 1];
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Each answer is well represented, so the check is not carried by one kind of pair.
  for (int answer : answers) EXPECT_GT(answer, kPairs / 20);
}

}  // namespace
