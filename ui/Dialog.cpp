/*
 * Keeps one status dialog in a global record and draws it straight onto the text console.
 * PopupDialogSmallOneRow computes the placement without drawing; DrawDialogFrameThree then paints
 * the box, and DrawDialogSmallThreeRows fills single rows inside it. The frame has to be drawn
 * before the rows, since its blank filling would erase their texts. Both drawing methods restore
 * the console's attribute on return.
 */
#include "ui/Dialog.h"

#include "base/DebugLog.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Scope.h"
#include "platform/kit/String.h"
#include "ui/BootMenu.h"
#include "ui/ConsoleOutput.h"
#include "ui/FrameRows.h"
#include "base/TracedPool.h"

POPUP_DIALOG_SMALL *PopupDialogSmallThreeRows = NULL;

namespace {

constexpr UINTN kDialogWidth = 66;
constexpr UINTN kDialogHeight = 5;
constexpr UINTN kStatusRows = 3;

// Foreground and background occupy separate bits of a console attribute, so OR combines them.
UINTN DialogAttribute(const POPUP_DIALOG_SMALL *Dialog) { return Dialog->Foreground | Dialog->Background; }

}  // namespace

VOID PopupDialogSmallOneRow() {
  CleanUpDialogSmall();
  POPUP_DIALOG_SMALL *Dialog = static_cast<POPUP_DIALOG_SMALL *>(AllocateZeroPool(sizeof(POPUP_DIALOG_SMALL)));
  TraceAllocate(u"PopupDialogSmallOneRow() PopupDialogSmallThreeRows", Dialog);
  if (Dialog == NULL) {
    return;
  }
  // An 80x25 screen puts the frame at column 7, row 10, and the text area at column 8, row 11.
  // While the screen size is still 0, both starts are 0.
  Dialog->Column = CentredStart(CurrentScreenColumn, kDialogWidth);
  Dialog->Row = CentredStart(CurrentScreenRow, kDialogHeight);
  Dialog->Width = kDialogWidth;
  Dialog->Height = kDialogHeight;
  Dialog->Foreground = EFI_LIGHTGRAY;
  Dialog->Background = EFI_BACKGROUND_BLUE;
  Dialog->TextColumn = Dialog->Column + 1;
  Dialog->TextRow = Dialog->Row + 1;
  PopupDialogSmallThreeRows = Dialog;
}

VOID DrawDialogFrameThree() {
  const POPUP_DIALOG_SMALL *Dialog = PopupDialogSmallThreeRows;
  if (Dialog == NULL) {
    return;
  }
  SavedAttribute Attribute;
  SetTextAttribute(DialogAttribute(Dialog));
  TracedPool<CHAR16> StrMsgFilling(TracedAs(u"DrawDialogFrameThree() StrMsgFilling"),
                                   AllocateBlankString(Dialog->Width - 2));

  DrawBorderRow(Dialog->Column, Dialog->Row, Dialog->Width, u'\x2554', u'\x2550', u'\x2557');
  // With TextRow 11 this draws rows 11 to 13, and the bottom border follows on row 14. If the
  // filling could not be allocated, the sides are still drawn.
  for (UINTN Row = Dialog->TextRow; Row < Dialog->TextRow + kStatusRows; Row++) {
    DrawInnerRow(Dialog->Column, Row, Dialog->Width, u'\x2551', StrMsgFilling.Get());
  }
  DrawBorderRow(Dialog->Column, Dialog->TextRow + kStatusRows, Dialog->Width, u'\x255A', u'\x2550', u'\x255D');
}

VOID DrawDialogSmallThreeRows(CHAR16 *Text, UINTN RowNumber) {
  if (Text == NULL) {
    return;
  }
  // The buffer comes back empty whatever happens here.
  ScopeExit ZeroText([Text] { ZeroMem(Text, STATUS_LINE_CHARACTERS * sizeof(CHAR16)); });

  const POPUP_DIALOG_SMALL *Dialog = PopupDialogSmallThreeRows;
  if (Dialog == NULL || RowNumber < 1 || RowNumber > kStatusRows) {
    return;
  }
  // A buffer without a terminator measures as the full 80 characters, so the width check below
  // also keeps unterminated text away from PrintStringAt.
  UINTN Length = StrnLenS(Text, STATUS_LINE_CHARACTERS);
  if (Length > Dialog->Width - 2) {
    // The buffer need not hold a terminator: print no more than was measured.
    DEBUG_LOG(u"DEBUG: DrawDialogSmallThreeRows(): message overflow [%d] [%.*s]\n", Length, Length, Text);
    return;
  }

  SavedAttribute Attribute;
  SetTextAttribute(DialogAttribute(Dialog));
  TracedPool<CHAR16> StrMsgFilling(TracedAs(u"DrawDialogSmallThreeRows() StrMsgFilling"),
                                   AllocateBlankString(Dialog->Width - 2));
  UINTN ScreenRow = Dialog->TextRow + RowNumber - 1;
  // Blanking first removes the rest of a longer earlier text. An empty Text therefore just clears
  // the row.
  PrintStringAt(Dialog->TextColumn, ScreenRow, StrMsgFilling.Get());
  // Centred on the full frame width: 5 characters start 30 columns from the left edge, and the
  // longest, 64, start at 1, just inside the border.
  PrintStringAt(Dialog->Column + CentredStart(Dialog->Width, Length), ScreenRow, Text);
}

VOID CleanUpDialogSmall() {
  // Two blanks before the address, as this line has always had.
  FreeTraced(u"CleanUpDialogSmall() PopupDialogSmallThreeRows ", PopupDialogSmallThreeRows);
  // Keeps the drawing methods and the next clean-up from using the freed record.
  PopupDialogSmallThreeRows = NULL;
}
