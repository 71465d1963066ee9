/*
 * Takes the menu from its data to an option code: build, size, draw, then read keys until Enter or
 * F6. The option is copied out before the arrays it comes from are freed. The string packages go
 * last because drawing fetches its texts from them.
 */
#include "base/DebugLog.h"
#include "platform/Firmware.h"
#include "ui/BootMenu.h"
#include "ui/Dialog.h"
#include "ui/KeyPrompts.h"
#include "ui/StringPackages.h"

namespace {

UINT32 RunMenuKeyLoop(BOOT_MENU_DATA *BootMenuData) {
  UINTN Last = BootMenuData->EntryCount - 1;
  for (;;) {
    EFI_INPUT_KEY Key = {};
    if (EFI_ERROR(WaitForKeyStroke(&Key))) {
      continue;
    }
    if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      DEBUG_LOG(u"DEBUG: ExitMenu = TRUE\n");
      return BootMenuData->PtrBootOptions[BootMenuData->Selected];
    }
    // Arrows and F6 arrive with a zero character and a scan code, so other character keys end
    // here.
    if (Key.UnicodeChar != CHAR_NULL) {
      continue;
    }
    UINTN Selected = BootMenuData->Selected;
    switch (Key.ScanCode) {
      case SCAN_UP:
        // Wraps at both ends: with 5 entries, Up from 0 selects 4 and Down from 4 selects 0.
        BootMenuSelectItem(Selected == 0 ? Last : Selected - 1, BootMenuData);
        RedrawHelpString(BootMenuData);
        break;
      case SCAN_DOWN:
        BootMenuSelectItem(Selected == Last ? 0 : Selected + 1, BootMenuData);
        RedrawHelpString(BootMenuData);
        break;
      case SCAN_F6:
        gST->ConOut->ClearScreen(gST->ConOut);
        return BOOT_OPTION_EXIT;
      default:
        break;
    }
  }
}

}  // namespace

UINT32 BootMenuEntry() {
  BOOT_MENU_DATA BootMenuData = {};
  UINT32 Option = BOOT_OPTION_EXIT;
  if (EFI_ERROR(InitializeBootMenuData(&BootMenuData))) {
    // Without its arrays there is no menu to offer: the run ends as by F6.
    DEBUG_LOG(u"DEBUG: BootMenuEntry(): ERROR: no memory for the menu entries\n");
  } else {
    InitializeBootMenuScreen(&BootMenuData);
    // Needs the screen size found by the call above, and runs before the menu's drawing clears the
    // screen.
    PopupDialogSmallOneRow();
    DrawBootPopupMenu(&BootMenuData);
    Option = RunMenuKeyLoop(&BootMenuData);
  }
  FreeBootMenuData(&BootMenuData);
  RemoveStringPackages();
  return Option;
}
