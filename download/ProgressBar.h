// The download's progress bar: 50 cells, empty (U+2591) or full (U+2588), and a terminator.
#pragma once
#include "platform/Uefi.h"

#define PROGRESS_BAR_CELLS 50
#define PROGRESS_BAR_EMPTY_CELL ((CHAR16)0x2591)
#define PROGRESS_BAR_FULL_CELL ((CHAR16)0x2588)

// PROGRESS_BAR_CELLS + 1 CHAR16 of pool; NULL while no download runs, or when it could not be
// allocated.
extern CHAR16 *ProgressBar;

// Allocates the bar when there is none (a failure leaves it NULL and the download goes on),
// then empties every cell.
VOID ProgressBarInit();
// Fills cells 0 to Percent / 2, never past the last cell; cells are never emptied. No bar:
// nothing.
VOID ProgressBarFill(UINTN Percent);
// Frees the bar if there is one.
VOID CleanUpProgressBar();
