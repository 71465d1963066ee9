/*
 * Walks the console's text modes, then the graphics output protocol's modes, and logs what the
 * queries report. A mode whose query fails is skipped, so one bad mode does not end the listing.
 * ListConsoleModes returns what GetGraphicsMode answers; a failed text mode query shows in the log
 * only.
 */
#include "ui/ConsoleListing.h"

#include "base/DebugLog.h"
#include "base/TracedPool.h"
#include "platform/Firmware.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Protocol.h"
#include "ui/ConsoleMode.h"

EFI_STATUS ListConsoleModes() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  DEBUG_LOG(u"DEBUG: Current Console Mode: %d\n", ConOut->Mode->Mode);
  for (INT32 Mode = 0; Mode < ConOut->Mode->MaxMode; Mode++) {
    UINTN Columns;
    UINTN Rows;
    if (!EFI_ERROR(QueryTextMode((UINTN)Mode, &Columns, &Rows))) {
      DEBUG_LOG(u"DEBUG: QueryMode Success: Mode: %d, Row: %d, Col: %d\n", Mode, Rows, Columns);
    }
  }
  return GetGraphicsMode();
}

EFI_STATUS GetGraphicsMode() {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Graphics = NULL;
  EFI_STATUS Status = LocateProtocolOf(&Graphics);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"ERROR: GetGraphicsMode(): LocateProtocol failed: %d\n", Status);
    return Status;
  }
  DEBUG_LOG(u"DEBUG: Current Graphics Mode: %d\n", Graphics->Mode->Mode);
  for (UINT32 Mode = 0; Mode < Graphics->Mode->MaxMode; Mode++) {
    UINTN SizeOfInfo = 0;
    // Declared inside the loop because QueryMode allocates a new buffer on each successful call;
    // the buffer is freed before the next mode is queried.
    TracedPool<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION> Info(FreeTracedAs(u"GetGraphicsMode() Info"));
    Status = Graphics->QueryMode(Graphics, Mode, &SizeOfInfo, Info.OutPointer());
    if (EFI_ERROR(Status) || !Info) {
      continue;
    }
    DEBUG_LOG(u"DEBUG: Mode[%d] HorizontalResolution[%d] VerticalResolution[%d]\n", Mode, Info->HorizontalResolution,
              Info->VerticalResolution);
  }
  return Status;
}
