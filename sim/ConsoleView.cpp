// What a test reads of the console.
#include "sim/Console.h"
#include "sim/ConsoleState.h"

namespace sim {

namespace {

// Takes one UTF-16 unit and appends one, two or three bytes, by its size. U+2500, a box line,
// takes the last branch and becomes E2 94 80.
void AppendUtf8(std::string &Out, CHAR16 Char) {
  if (Char < 0x80) {
    Out.push_back(static_cast<char>(Char));
  } else if (Char < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | (Char >> 6)));
    Out.push_back(static_cast<char>(0x80 | (Char & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xE0 | (Char >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((Char >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (Char & 0x3F)));
  }
}

}  // namespace

INT32 Console::Mode() const { return state_->Mode.Mode; }
UINTN Console::Columns() const { return state_->Columns(); }
UINTN Console::Rows() const { return state_->Rows(); }
Cell Console::At(UINTN Column, UINTN Row) const { return state_->At(Column, Row); }
INT32 Console::CursorColumn() const { return state_->Mode.CursorColumn; }
INT32 Console::CursorRow() const { return state_->Mode.CursorRow; }
bool Console::CursorVisible() const { return state_->Mode.CursorVisible != FALSE; }
INT32 Console::Attribute() const { return state_->Mode.Attribute; }
// The reference is to the console state's own list, so copy it to compare before and after a step.
const std::vector<INT32> &Console::SetModeHistory() const { return state_->SetModeHistory; }
size_t Console::ClearScreenCalls() const { return state_->ClearScreenCalls; }
const std::u16string &Console::Transcript() const { return state_->Transcript; }

std::u16string Console::RowText(UINTN Row) const {
  std::u16string Text;
  // The row comes back at full width, trailing blanks included, so an index in the text is a
  // column.
  for (UINTN Column = 0; Column < Columns(); Column++) Text.push_back(state_->At(Column, Row).Char);
  return Text;
}

std::string Console::RowAscii(UINTN Row) const {
  std::string Text;
  // One char for one cell keeps columns aligned, where UTF-8 would shift them.
  for (CHAR16 Char : RowText(Row)) Text.push_back(Char > 0x7E ? '?' : static_cast<char>(Char));
  return Text;
}

std::string Console::Text() const {
  std::string Text;
  for (UINTN Row = 0; Row < Rows(); Row++) {
    std::u16string Line = RowText(Row);
    // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    Line.erase(Line.find_last_not_of(u' ') + 1);
    // The newline goes between rows, so blank rows stay as empty lines and line numbers match row
    // numbers.
    if (Row != 0) Text.push_back('\n');
    for (CHAR16 Char : Line) AppendUtf8(Text, Char);
  }
  return Text;
}

}  // namespace sim
