// The status dialog: a framed box of three centred status rows in the middle of the screen,
// drawn over the menu while an operation runs.
#pragma once
#include "platform/Uefi.h"

// Characters of a status text buffer, the terminator included.
#define STATUS_LINE_CHARACTERS 80

typedef struct {
  UINTN Column;  // the frame's left edge
  UINTN Row;     // the frame's top edge
  UINTN Width;   // borders included
  UINTN Height;  // top border, three status rows, bottom border
  UINTN Foreground;
  UINTN Background;
  UINTN TextColumn;  // first column inside the frame
  UINTN TextRow;     // screen row of status row 1
} POPUP_DIALOG_SMALL;

// NULL while no dialog exists.
extern POPUP_DIALOG_SMALL *PopupDialogSmallThreeRows;

// Creates the dialog, placed by the screen size the menu found (CurrentScreenColumn and
// CurrentScreenRow). A dialog left from before is freed first. No memory: no dialog.
VOID PopupDialogSmallOneRow();

// The frame with three blank status rows; nothing when there is no dialog.
VOID DrawDialogFrameThree();

// Writes Text centred into status row RowNumber (1 to 3) after blanking the row, and zeroes
// the caller's buffer of STATUS_LINE_CHARACTERS in every case. A text longer than the row
// (64 characters), a row number outside 1 to 3, or no dialog: nothing is drawn.
VOID DrawDialogSmallThreeRows(CHAR16 *Text, UINTN RowNumber);

// Frees the dialog if there is one; the screen is not touched.
VOID CleanUpDialogSmall();
