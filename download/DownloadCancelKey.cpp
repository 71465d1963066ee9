/*
 * Looks for F6 without blocking; each call takes at most one waiting keystroke.
 */
#include "download/DownloadCancelKey.h"

#include "platform/Firmware.h"

BOOLEAN DownloadCancelKeyPressed() {
  EFI_INPUT_KEY Key = {};
  if (EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
    return FALSE;
  }
  return Key.ScanCode == SCAN_F6 && Key.UnicodeChar == 0;
}
