#include "ui/ConsoleMode.h"

#include "platform/Firmware.h"

INT32 SavedTextMode = 0;

VOID SaveTextMode() { SavedTextMode = gST->ConOut->Mode->Mode; }

VOID RestoreTextMode() { gST->ConOut->SetMode(gST->ConOut, (UINTN)SavedTextMode); }
