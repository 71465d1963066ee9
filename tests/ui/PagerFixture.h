// A machine with one 80x25 text mode attached to the pager code linked into the test, and
// the prompts a page of the pager ends with.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/Machine.h"
#include "ui/Pager.h"

namespace test {

constexpr size_t kColumns = 80;
constexpr size_t kRows = 25;

struct PagePrompt {
  std::string Question;  // row 23
  std::string Keys;      // row 24
};

// What page Number of a document of Count pages asks at its bottom.
inline PagePrompt PromptOf(size_t Number, size_t Count) {
  std::string Shown = "Displaying Page " + std::to_string(Number) + " of " + std::to_string(Count) + " pages.";
  if (Number == Count) {
    return {Shown, "Press any key to go back to Morvex Cloud Menu."};
  }
  return {Shown + " Do you want to continue?",
          "Press [Y] to continue. Press any other key to go back to Morvex Cloud Menu."};
}

// A row as the console shows it: the text and blanks up to the last column.
inline std::string ScreenRow(const std::string &Text) {
  return Text.size() >= kColumns ? Text : Text + std::string(kColumns - Text.size(), ' ');
}

// The text, a character outside ASCII as '?'.
inline std::string Ascii(const CHAR16 *Text) {
  std::string Out;
  for (; *Text != 0; Text++) {
    Out += *Text <= 0x7E ? (char)*Text : '?';
  }
  return Out;
}

class PagerMachine : public ::testing::Test {
 protected:
  PagerMachine() {
    M.Attach();
    M.Screen().SetModes({{kColumns, kRows}}, 0);
  }

  // Shows one page as the pager shows the last page of a document, and leaves it.
  void ShowAlone(const CHAR16 *Page) {
    M.PressKey(0, u'n');
    ShowPagedDocument(&Page, 1);
  }

  sim::Machine M;
  sim::Console &Screen = M.Screen();
};

}  // namespace test
