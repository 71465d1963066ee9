// The console's text mode: the one found at start-up is put back before the machine is
// handed to another image or reset.
#pragma once
#include "platform/Uefi.h"

// The mode number found at start-up.
extern INT32 SavedTextMode;

VOID SaveTextMode();
// Sets the start-up mode again; the firmware clears the screen.
VOID RestoreTextMode();
