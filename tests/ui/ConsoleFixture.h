// A machine attached to the application code linked into the test, with one 80x25 text mode
// and a log stick, and helpers to compare what the console shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/base/LogFixture.h"
#include "ui/BootMenu.h"
#include "ui/Dialog.h"

namespace test {

// The screen as it stands: every cell's character and attribute.
struct Snapshot {
  std::vector<sim::Cell> Cells;
  UINTN Columns;

  const sim::Cell &At(UINTN Column, UINTN Row) const { return Cells[Row * Columns + Column]; }
};

inline Snapshot TakeSnapshot(const sim::Console &Screen) {
  Snapshot Shot{{}, Screen.Columns()};
  for (UINTN Row = 0; Row < Screen.Rows(); Row++) {
    for (UINTN Column = 0; Column < Screen.Columns(); Column++) Shot.Cells.push_back(Screen.At(Column, Row));
  }
  return Shot;
}

inline bool SameCell(const sim::Cell &A, const sim::Cell &B) { return A.Char == B.Char && A.Attribute == B.Attribute; }

// Count cells of a row from Column on, as text.
inline std::u16string Cells(const sim::Console &Screen, UINTN Column, UINTN Row, UINTN Count) {
  return Screen.RowText(Row).substr(Column, Count);
}

// Whether Count cells of a row from Column on all have Attribute.
inline bool AllInAttribute(const sim::Console &Screen, UINTN Column, UINTN Row, UINTN Count, UINT8 Attribute) {
  for (UINTN Offset = 0; Offset < Count; Offset++) {
    if (Screen.At(Column + Offset, Row).Attribute != Attribute) return false;
  }
  return true;
}

inline std::vector<std::string> Lines(const std::string &Text) {
  std::vector<std::string> Result;
  size_t Start = 0;
  for (size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1) {
    Result.push_back(Text.substr(Start, End - Start));
  }
  return Result;
}

class ConsoleMachine : public AttachedMachine {
 protected:
  void SetUp() override {
    AttachedMachine::SetUp();
    Machine.Screen().SetModes({{80, 25}}, 0);
    CurrentScreenColumn = 80;
    CurrentScreenRow = 25;
  }
  void TearDown() override {
    CleanUpDialogSmall();
    AttachedMachine::TearDown();
  }

  std::string Log() const { return Stick.ReadFile(kLogFile); }
  std::vector<std::string> LogLines() const { return Lines(Log()); }
  sim::Console &Screen() { return Machine.Screen(); }

  sim::Volume &Stick = AddLogStick(Machine);
};

}  // namespace test
