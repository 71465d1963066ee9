/*
 * Reads and switches ConOut's text mode, either by a remembered mode number or by a search for a
 * geometry. SaveTextMode has to run before RestoreTextMode, which would otherwise select mode 0.
 * SetRowColMode leaves SavedTextMode alone, so the earlier mode can still be restored after it.
 */
#include "ui/ConsoleMode.h"

#include "base/DebugLog.h"
#include "platform/Firmware.h"

INT32 SavedTextMode = 0;

VOID SaveTextMode() { SavedTextMode = gST->ConOut->Mode->Mode; }

VOID RestoreTextMode() { gST->ConOut->SetMode(gST->ConOut, (UINTN)SavedTextMode); }

EFI_STATUS QueryTextMode(UINTN Mode, UINTN *Columns, UINTN *Rows) {
  *Columns = 0;
  *Rows = 0;
  EFI_STATUS Status = gST->ConOut->QueryMode(gST->ConOut, Mode, Columns, Rows);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: QueryMode Failed: Mode: %d, Row: %d, Col: %d\n", Mode, *Rows, *Columns);
  }
  return Status;
}

EFI_STATUS SetRowColMode() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  for (INT32 Mode = 0; Mode < ConOut->Mode->MaxMode; Mode++) {
    UINTN Columns;
    UINTN Rows;
    BOOLEAN Wanted = !EFI_ERROR(QueryTextMode((UINTN)Mode, &Columns, &Rows)) && Columns == MENU_TEXT_COLUMNS &&
                     Rows == MENU_TEXT_ROWS;
    if (!Wanted) {
      continue;
    }
    EFI_STATUS Status = ConOut->SetMode(ConOut, (UINTN)Mode);
    if (EFI_ERROR(Status)) {
      DEBUG_LOG(u"DEBUG: SetRowColMode(): ERROR: SetMode Failed [%d]\n", Status);
    }
    // The search ends at the first match even when SetMode fails; later modes of the same size are
    // not tried.
    return Status;
  }
  return EFI_SUCCESS;
}
