// The status dialog of a test-only EFI program, placed as over the application's menu: the
// 80x25 text mode, the cursor off, the small dialog with its three-row frame in the middle.
#pragma once
#include "platform/Firmware.h"
#include "ui/BootMenu.h"
#include "ui/ConsoleMode.h"
#include "ui/Dialog.h"

inline VOID PrepareHarnessDialog() {
  SetRowColMode();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  QueryTextMode(static_cast<UINTN>(ConOut->Mode->Mode), &CurrentScreenColumn, &CurrentScreenRow);
  ConOut->EnableCursor(ConOut, FALSE);
  PopupDialogSmallOneRow();
  DrawDialogFrameThree();
}
