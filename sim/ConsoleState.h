// The inside of the simulated console, shared by its protocol (Console.cpp) and the view
// that tests read (ConsoleView.cpp).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/Console.h"

namespace sim {

constexpr UINT8 kDefaultAttribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);

struct Console::State {
  struct Binding {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;  // first: This is the binding
    State *Owner;
  };

  Binding Bound;
  SIMPLE_TEXT_OUTPUT_MODE Mode{};
  std::vector<TextMode> Modes;
  std::vector<Cell> Cells;  // Rows() x Columns(), row by row
  EFI_STATUS SetModeFailure = EFI_SUCCESS;
  std::map<UINTN, EFI_STATUS> QueryModeFailures;
  std::vector<INT32> SetModeHistory;
  size_t ClearScreenCalls = 0;
  std::u16string Transcript;

  UINTN Columns() const { return Modes[Mode.Mode].Columns; }
  UINTN Rows() const { return Modes[Mode.Mode].Rows; }
  Cell &At(UINTN Column, UINTN Row) { return Cells[Row * Columns() + Column]; }
  void Switch(INT32 ModeNumber);  // cells of the mode, cleared, cursor home
  void Clear();
  void Write(CHAR16 Char);
  void LineFeed();
};

// Whether the console has a glyph for Char.
bool Showable(CHAR16 Char);

}  // namespace sim
