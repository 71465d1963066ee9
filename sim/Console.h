// The console of the simulated machine: ConOut as a grid of cells with attributes and a
// cursor, in the text modes the machine offers, and the stream of what was written.
//
// OutputString writes at the cursor with the current attribute: '\n' moves down one row and
// keeps the column (no carriage return, as on the real firmware's console), '\r' goes to
// column 0, '\b' one column back; any other character is stored as it is, and one the console
// cannot show (TestString) makes the answer EFI_WARN_UNKNOWN_GLYPH. Writing the last column
// moves the cursor to the start of the next row; moving below the last row scrolls up a row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace sim {

struct Cell {
  CHAR16 Char = u' ';
  UINT8 Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
};

struct TextMode {
  UINTN Columns;
  UINTN Rows;
};

class Console {
 public:
  // Default: mode 0 80x25, mode 1 80x50, started in mode 1 (as the real firmware's serial
  // console). SetModes resets the screen; a StartMode that is not one of Modes throws
  // std::invalid_argument.
  void SetModes(std::vector<TextMode> Modes, INT32 StartMode);
  void FailSetMode(EFI_STATUS Status);                 // every SetMode answers Status (0: works)
  void FailQueryMode(UINTN ModeNumber, EFI_STATUS Status);

  INT32 Mode() const;
  UINTN Columns() const;
  UINTN Rows() const;
  Cell At(UINTN Column, UINTN Row) const;
  std::u16string RowText(UINTN Row) const;            // every cell of the row
  std::string RowAscii(UINTN Row) const;              // the same, a character above 0x7E as '?'
  std::string Text() const;                           // all rows, trailing blanks cut, '\n' joined, UTF-8
  INT32 CursorColumn() const;
  INT32 CursorRow() const;
  bool CursorVisible() const;
  INT32 Attribute() const;
  const std::vector<INT32> &SetModeHistory() const;   // every SetMode call's mode number
  size_t ClearScreenCalls() const;
  const std::u16string &Transcript() const;           // every OutputString text, in order

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Protocol();

  struct State;
  Console();
  ~Console();
  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;

 private:
  State *state_;
};

}  // namespace sim
