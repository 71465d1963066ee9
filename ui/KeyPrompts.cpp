/*
 * Blocks on the console's key event, then reads one key and judges it by its character or scan
 * code.
 */
#include "ui/KeyPrompts.h"

#include "platform/Firmware.h"

namespace {

// Letters count alike in either case.
CHAR16 FoldCase(CHAR16 Char) { return (CHAR16)(Char & 0xFFDF); }

}  // namespace

EFI_STATUS WaitForKeyStroke(EFI_INPUT_KEY *Key) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = gST->ConIn;
  UINTN Index;
  gBS->WaitForEvent(1, &ConIn->WaitForKey, &Index);
  return ConIn->ReadKeyStroke(ConIn, Key);
}

BOOLEAN WaitForYesKey() {
  EFI_INPUT_KEY Key = {};
  if (EFI_ERROR(WaitForKeyStroke(&Key))) {
    return FALSE;
  }
  // Clearing bit 0x20 turns "y" (0x79) into "Y" (0x59).
  return FoldCase(Key.UnicodeChar) == u'Y';
}

BOOLEAN WaitForRetryKey() {
  for (;;) {
    // Cleared for each attempt, so nothing from an earlier key can decide the prompt.
    EFI_INPUT_KEY Key = {};
    if (EFI_ERROR(WaitForKeyStroke(&Key))) {
      continue;
    }
    if (FoldCase(Key.UnicodeChar) == u'R') {
      return TRUE;
    }
    if (Key.ScanCode == SCAN_ESC) {
      return FALSE;
    }
  }
}
