// The console's text mode: the 80x25 mode the screens are laid out for, and the one found at
// start-up, which is put back before the machine is handed to another image or reset.
#pragma once
#include "platform/Uefi.h"

// The geometry every screen is laid out for.
#define MENU_TEXT_COLUMNS 80
#define MENU_TEXT_ROWS 25

// The mode number found at start-up.
extern INT32 SavedTextMode;

VOID SaveTextMode();
// Sets the start-up mode again; the firmware clears the screen.
VOID RestoreTextMode();

// Sets the first mode of 80 columns and 25 rows (the firmware clears the screen) and answers
// the status of SetMode; EFI_SUCCESS with the mode unchanged when the console has none.
EFI_STATUS SetRowColMode();

// ConOut->QueryMode for Mode; a failure is logged, with Columns and Rows as 0.
EFI_STATUS QueryTextMode(UINTN Mode, UINTN *Columns, UINTN *Rows);
