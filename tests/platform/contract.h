#pragma once
// The base of every contract case, and how a case states an answer on which Wine differs from
// Microsoft's documentation of Windows.
#include <gtest/gtest.h>

#include <string>

#include "platform/stage.h"

namespace contract {

// What Windows is documented to answer, what Wine 8 answers where it differs, and which of the two
// the scripted Windows gives. The real side expects Wine's answer under Wine, the documented one
// on Windows.
struct Answer {
  DWORD documented;
  DWORD wine;
  bool scriptedFollowsWine;
};

constexpr Answer Agreed(DWORD value) { return Answer{value, value, false}; }
constexpr Answer WineDiffers(DWORD documented, DWORD wine) { return Answer{documented, wine, false}; }

inline DWORD Expected(const Answer& answer) {
  if (stage::ThisSide() == stage::Side::Scripted) {
    return answer.scriptedFollowsWine ? answer.wine : answer.documented;
  }
  return stage::UnderWine() ? answer.wine : answer.documented;
}

// Text for test names and traces.
inline std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class Case : public ::testing::Test {
 protected:
  void SetUp() override { stage::Begin(); }
  void TearDown() override { Finish(); }

  // A fresh world for the next row of a table whose rows change it.
  void Renew() {
    Finish();
    stage::Begin();
  }

 private:
  static void Finish() {
    for (const std::string& breach : stage::End()) {
      ADD_FAILURE() << breach;
    }
  }
};

}  // namespace contract
