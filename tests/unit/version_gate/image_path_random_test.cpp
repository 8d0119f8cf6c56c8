// ParseImagePath against a plain model of its rules, on command lines built from the pieces that
// decide the outcome: quotes, blanks, tabs, ".exe" in several spellings, backslashes and letters,
// with lengths around the 519/520 bound.
#include "version_gate/image_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Differs from the characters the generator puts into a line, so a slot that still holds it after
// the call was not given a piece of the path.
constexpr WCHAR kFill = 0x5A5A;
constexpr WCHAR kCanary = 0xBEEF;
constexpr size_t kFence = 8;
constexpr int kCases = 120000;

// With written false, the whole buffer must keep its fill and stored is ignored. With written
// true, result tells a path that fits from one that was cut, so true and false describes an
// overlong path.
struct Outcome {
  bool written;
  bool result;
  std::wstring stored;
};

bool IsSpace(wchar_t character) { return character == L' ' || character == L'\t'; }

wchar_t Lower(wchar_t character) {
  return (character >= L'A' && character <= L'Z') ? static_cast<wchar_t>(character - L'A' + L'a')
                                                  : character;
}

// The rules, written out on whole strings.
Outcome Model(const std::wstring* commandLine) {
  // Null and empty are refused here, but a line of blanks only is not. For " \t" the rest becomes
  // empty, no suffix and no blank is found, and the outcome is an empty path with result true.
  if (commandLine == nullptr || commandLine->empty()) return {false, false, L""};
  size_t first = 0;
  while (first < commandLine->size() && IsSpace((*commandLine)[first])) ++first;
  const std::wstring rest = commandLine->substr(first);

  std::wstring path;
  if (!rest.empty() && rest[0] == L'"') {
    const size_t closing = rest.find(L'"', 1);
    // A single quote has no partner and gives npos; two adjacent quotes give closing 1, which
    // would be an empty path. Both leave the buffer alone.
    if (closing == std::wstring::npos || closing == 1) return {false, false, L""};
    path = rest.substr(1, closing - 1);
  } else {
    bool found = false;
    // The bound is written as an addition because size() - 4 would wrap round for a rest shorter
    // than four characters. The first suffix that qualifies wins.
    for (size_t index = 0; index + 4 <= rest.size() && !found; ++index) {
      std::wstring four;
      for (size_t k = 0; k < 4; ++k) four += Lower(rest[index + k]);
      // In "a.exe.exe b" the suffix at index 1 is followed by a dot and passed over; the one at
      // index 5 is followed by a blank, so the path is "a.exe.exe".
      const bool closes = index + 4 == rest.size() || IsSpace(rest[index + 4]);
      if (four == L".exe" && closes) {
        path = rest.substr(0, index + 4);
        found = true;
      }
    }
    if (!found) {
      // A tab does not count here, unlike after a suffix: "host\t-k x" yields "host\t-k".
      const size_t blank = rest.find(L' ');
      path = blank == std::wstring::npos ? rest : rest.substr(0, blank);
    }
  }
  if (path.size() <= 519) return {true, true, path};
  return {true, false, path.substr(0, 519)};
}

class CommandLines {
 public:
  explicit CommandLines(unsigned seed) : engine_(seed) {}

  std::wstring Next() {
    // A suffix can also arise from the single letters, as ".", "e", "x", "e" in a row. The two
    // letters outside ASCII pass through Lower unchanged.
    static const wchar_t* const kPieces[] = {
        L"\"", L" ", L"\t", L".exe", L".EXE", L".exe.", L".Exe", L"\\", L"a", L"Z", L"e", L"x",
        L".", L"C:\\", L"Corvane.Host", L"\x0395", L"\x0425", L"-k"};
    constexpr size_t kPieceCount = sizeof(kPieces) / sizeof(kPieces[0]);
    std::wstring line;
    const size_t shape = Pick(4);
    if (shape == 0) {
      // Short lines: every rule, densely.
      const size_t pieces = Pick(12);
      // Between 0 and 11 pieces are joined, so the empty line is among the cases.
      for (size_t index = 0; index < pieces; ++index) line += kPieces[Pick(kPieceCount)];
      return line;
    }
    // Long lines: a prefix of pieces, a run of letters that brings the line near the bound, and a
    // tail of pieces that may end the path just before or after unit 519.
    if (Pick(3) == 0) line += std::wstring(Pick(3), Pick(2) == 0 ? L' ' : L'\t');
    if (shape == 1) line += L"\"";
    const size_t prefix = Pick(4);
    for (size_t index = 0; index < prefix; ++index) line += kPieces[Pick(kPieceCount)];
    // The target lies between 510 and 529 units and counts what already stands in the line; the
    // tail then adds up to five pieces more.
    const size_t target = 510 + Pick(20);
    while (line.size() < target) line += Pick(8) == 0 ? L'\\' : L'q';
    const size_t tail = Pick(6);
    for (size_t index = 0; index < tail; ++index) line += kPieces[Pick(kPieceCount)];
    return line;
  }

  // Gives 0 to count - 1. The count must be at least 1, since 0 would wrap to the largest size_t.
  // The test draws from the same engine, so an added or moved call changes every later case.
  size_t Pick(size_t count) {
    return std::uniform_int_distribution<size_t>(0, count - 1)(engine_);
  }

 private:
  std::mt19937 engine_;
};

TEST(ParseImagePathRandom, AgreesWithThePlainModel) {
  CommandLines generator(20261222u);
  int mismatches = 0;
  int refusedUnwritten = 0, cutAtBound = 0, stored519 = 0, emptyStored = 0, quoted = 0;
  std::vector<WCHAR> buffer(kHostPathCapacity + kFence);
  for (int round = 0; round < kCases; ++round) {
    // About one case in 500 passes a null pointer. The line is generated all the same.
    const bool absent = generator.Pick(500) == 0;
    const std::wstring line = generator.Next();
    const Outcome expected = Model(absent ? nullptr : &line);

    // The buffer is shared by all rounds, so it is refilled each time; otherwise a longer path
    // from an earlier round would look like a stray write.
    for (size_t index = 0; index < kHostPathCapacity; ++index) buffer[index] = kFill;
    for (size_t index = kHostPathCapacity; index < buffer.size(); ++index) buffer[index] = kCanary;
    const bool result = ParseImagePath(absent ? nullptr : line.c_str(), buffer.data());

    bool agrees = result == expected.result;
    if (expected.written) {
      agrees = agrees && std::wstring(buffer.data()) == expected.stored;
      // The string comparison already covers the path and its terminator, so the fill has to begin
      // one unit after them.
      for (size_t index = expected.stored.size() + 1; index < kHostPathCapacity && agrees; ++index)
        agrees = buffer[index] == kFill;
    } else {
      for (size_t index = 0; index < kHostPathCapacity && agrees; ++index)
        agrees = buffer[index] == kFill;
    }
    for (size_t index = kHostPathCapacity; index < buffer.size(); ++index) {
      ASSERT_EQ(buffer[index], kCanary) << "canary " << index << " overwritten, case " << round;
    }
    if (!agrees) {
      // Five mismatches are printed in full, the rest are just counted and reported by the total
      // at the end.
      if (++mismatches <= 5) {
        ADD_FAILURE() << "case " << round << ": expected " << expected.result << " \""
                      << std::string(expected.stored.begin(), expected.stored.end()) << "\"";
      }
    }
    // These tallies follow the model's outcome, not the parser's, and so measure how well the
    // generator covers the rules.
    if (!expected.written) ++refusedUnwritten;
    if (expected.written && !expected.result) ++cutAtBound;
    if (expected.result && expected.stored.size() == 519) ++stored519;
    if (expected.result && expected.stored.empty()) ++emptyStored;
    if (!absent && line.find(L'"') != std::wstring::npos) ++quoted;
  }
  EXPECT_EQ(mismatches, 0);
  // The generator reaches every kind of outcome, the bound from both sides included.
  EXPECT_GT(refusedUnwritten, 1000);
  EXPECT_GT(cutAtBound, 1000);
  EXPECT_GT(stored519, 100);
  EXPECT_GT(emptyStored, 100);
  EXPECT_GT(quoted, 10000);
  std::printf("%d cases: %d refused unwritten, %d cut at the bound, %d of 519, %d empty\n", kCases,
              refusedUnwritten, cutAtBound, stored519, emptyStored);
}

}  // namespace
