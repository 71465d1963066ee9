#include "ui/Pager.h"

#include "platform/Firmware.h"
#include "ui/KeyPrompts.h"

VOID ShowPagedDocument(CONST CHAR16 *CONST *Pages, UINTN PageCount) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  for (UINTN Page = 0; Page < PageCount; Page++) {
    ConOut->ClearScreen(ConOut);
    ConOut->OutputString(ConOut, Pages[Page]);
    // After the last page any key ends the document, "Y" as well.
    if (!WaitForYesKey()) {
      return;
    }
  }
}
