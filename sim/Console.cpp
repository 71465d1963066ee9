/*
 * Implements the text output protocol on a grid of cells in memory. A protocol function finds its
 * console through Of, then reads or changes the shared State; output goes character by character
 * through Write, which moves the cursor and calls LineFeed to scroll. The mode list, the current
 * mode number and the size of the grid must agree, so a mode change goes through Switch.
 */
#include "sim/Console.h"

#include <algorithm>
#include <stdexcept>

#include "sim/ConsoleState.h"

namespace sim {

namespace {

Console::State &Of(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  // This points at the first member of a Binding, so the cast gives access to Owner. It holds only
  // while Protocol stays first there.
  return *reinterpret_cast<Console::State::Binding *>(This)->Owner;
}

bool Control(CHAR16 Char) { return Char == u'\n' || Char == u'\r' || Char == u'\b'; }

EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  Console::State &S = Of(This);
  // Set before Clear, which fills the cells with the current attribute.
  S.Mode.Attribute = kDefaultAttribute;
  S.Clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
  if (String == nullptr) return EFI_INVALID_PARAMETER;
  Console::State &S = Of(This);
  bool Unknown = false;
  for (const CHAR16 *Char = String; *Char != 0; Char++) {
    S.Transcript.push_back(*Char);
    // A character without a glyph does not stop the output: the rest is still written, and the
    // warning is returned at the end.
    Unknown = Unknown || (!Control(*Char) && !Showable(*Char));
    S.Write(*Char);
  }
  return Unknown ? EFI_WARN_UNKNOWN_GLYPH : EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
  if (String == nullptr) return EFI_INVALID_PARAMETER;
  for (const CHAR16 *Char = String; *Char != 0; Char++) {
    if (!Control(*Char) && !Showable(*Char)) return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns, UINTN *Rows) {
  Console::State &S = Of(This);
  auto Failure = S.QueryModeFailures.find(ModeNumber);
  // An injected failure is looked up first, so it also applies to a mode number that does not
  // exist and to null pointers.
  if (Failure != S.QueryModeFailures.end()) return Failure->second;
  if (ModeNumber >= S.Modes.size()) return EFI_UNSUPPORTED;
  if (Columns == nullptr || Rows == nullptr) return EFI_INVALID_PARAMETER;
  *Columns = S.Modes[ModeNumber].Columns;
  *Rows = S.Modes[ModeNumber].Rows;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  Console::State &S = Of(This);
  // Recorded before the checks, so the history includes refused calls.
  S.SetModeHistory.push_back(static_cast<INT32>(ModeNumber));
  if (S.SetModeFailure != EFI_SUCCESS) return S.SetModeFailure;
  if (ModeNumber >= S.Modes.size()) return EFI_UNSUPPORTED;
  S.Switch(static_cast<INT32>(ModeNumber));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  // Only the low seven bits are allowed: 0x1F is accepted, 0x80 is refused.
  if ((Attribute & ~static_cast<UINTN>(0x7F)) != 0) return EFI_UNSUPPORTED;
  Of(This).Mode.Attribute = static_cast<INT32>(Attribute);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  Console::State &S = Of(This);
  // Counted here and not in Clear, so a Reset or a mode change does not add to it.
  S.ClearScreenCalls++;
  S.Clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  Console::State &S = Of(This);
  // Positions count from 0, so in an 80x25 mode the last cell is column 79, row 24.
  if (Column >= S.Columns() || Row >= S.Rows()) return EFI_UNSUPPORTED;
  S.Mode.CursorColumn = static_cast<INT32>(Column);
  S.Mode.CursorRow = static_cast<INT32>(Row);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  Of(This).Mode.CursorVisible = Visible ? TRUE : FALSE;
  return EFI_SUCCESS;
}

}  // namespace

bool Showable(CHAR16 Char) {
  return (Char >= 0x20 && Char <= 0x7E) || (Char >= 0xA0 && Char <= 0xFF) ||
         (Char >= 0x2190 && Char <= 0x2193) ||  // arrows
         (Char >= 0x2500 && Char <= 0x25FF);    // box drawing, blocks, geometric shapes
}

void Console::State::Switch(INT32 ModeNumber) {
  // The mode number comes first because Columns() and Rows() look up the size through it.
  Mode.Mode = ModeNumber;
  Cells.assign(Columns() * Rows(), Cell{});
  Clear();
}

void Console::State::Clear() {
  std::fill(Cells.begin(), Cells.end(), Cell{u' ', static_cast<UINT8>(Mode.Attribute)});
  Mode.CursorColumn = 0;
  Mode.CursorRow = 0;
}

void Console::State::LineFeed() {
  // Above the last row only the cursor moves. On the last row the cursor stays and the contents
  // scroll.
  if (static_cast<UINTN>(Mode.CursorRow) + 1 < Rows()) {
    Mode.CursorRow++;
    return;
  }
  // Moves each row up by one: with 80 columns, cell 80 goes to cell 0. The ranges overlap, which
  // std::copy allows because the destination begins before the source.
  std::copy(Cells.begin() + Columns(), Cells.end(), Cells.begin());
  std::fill(Cells.end() - Columns(), Cells.end(), Cell{u' ', static_cast<UINT8>(Mode.Attribute)});
}

void Console::State::Write(CHAR16 Char) {
  switch (Char) {
    case u'\n':
      LineFeed();
      return;
    case u'\r':
      Mode.CursorColumn = 0;
      return;
    case u'\b':
      if (Mode.CursorColumn > 0) Mode.CursorColumn--;
      return;
    default:
      At(Mode.CursorColumn, Mode.CursorRow) = Cell{Char, static_cast<UINT8>(Mode.Attribute)};
      // The wrap happens as soon as the last column is written, so the cursor never rests beyond
      // the row. In an 80x25 mode, writing at column 79 of row 24 scrolls the screen at once.
      if (static_cast<UINTN>(++Mode.CursorColumn) == Columns()) {
        Mode.CursorColumn = 0;
        LineFeed();
      }
  }
}

Console::Console() : state_(new State) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL &P = state_->Bound.Protocol;
  P.Reset = Reset;
  P.OutputString = OutputString;
  P.TestString = TestString;
  P.QueryMode = QueryMode;
  P.SetMode = SetMode;
  P.SetAttribute = SetAttribute;
  P.ClearScreen = ClearScreen;
  P.SetCursorPosition = SetCursorPosition;
  P.EnableCursor = EnableCursor;
  P.Mode = &state_->Mode;
  // Of depends on this pointer, so it must be set before the protocol is used.
  state_->Bound.Owner = state_;
  SetModes({{80, 25}, {80, 50}}, 1);
}

Console::~Console() { delete state_; }

void Console::SetModes(std::vector<TextMode> Modes, INT32 StartMode) {
  // Checked before anything is changed, so a throw leaves the current modes and screen in place.
  // An empty list always throws, as no start mode fits it.
  if (StartMode < 0 || static_cast<size_t>(StartMode) >= Modes.size()) {
    throw std::invalid_argument("SetModes: the start mode is not one of the modes");
  }
  state_->Modes = std::move(Modes);
  state_->Mode.MaxMode = static_cast<INT32>(state_->Modes.size());
  state_->Mode.Attribute = kDefaultAttribute;
  state_->Mode.CursorVisible = TRUE;
  state_->Switch(StartMode);
}

void Console::FailSetMode(EFI_STATUS Status) { state_->SetModeFailure = Status; }

void Console::FailQueryMode(UINTN ModeNumber, EFI_STATUS Status) {
  // Success removes the entry instead of storing it: QueryMode returns a stored status at once,
  // without filling in the columns and rows.
  if (Status == EFI_SUCCESS) {
    state_->QueryModeFailures.erase(ModeNumber);
  } else {
    state_->QueryModeFailures[ModeNumber] = Status;
  }
}

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console::Protocol() { return &state_->Bound.Protocol; }

}  // namespace sim
