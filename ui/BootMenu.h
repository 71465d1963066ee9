// The boot menu: a framed box listing the services this machine is offered, with a help line
// for the highlighted entry. BootMenuEntry builds it, draws it, runs the key loop and answers
// the option code chosen.
#pragma once
#include "base/RunState.h"
#include "platform/kit/Hii.h"

#define BOOT_MENU_FOOTER_ROWS 3

// One display of the menu. Entry i has label PtrTokens[i], help PtrHelpTokens[i] and option
// code PtrBootOptions[i].
typedef struct {
  UINT16 TitleId;
  UINTN EntryCount;
  UINT16 *PtrTokens;
  UINT16 FooterIds[BOOT_MENU_FOOTER_ROWS];  // the last one follows the highlighted entry's help
  UINTN Selected;
  UINTN Column;  // the frame's top-left corner on the screen
  UINTN Row;
  UINTN Width;  // borders included
  UINTN Height;
  UINT32 *PtrBootOptions;
  UINT16 *PtrHelpTokens;
} BOOT_MENU_DATA;

// The size of the current text mode, found by InitializeBootMenuScreen; the dialog is placed
// by it too.
extern UINTN CurrentScreenColumn;
extern UINTN CurrentScreenRow;

// The entries for the machine-mode flags, in menu order. EFI_OUT_OF_RESOURCES when an array
// cannot be allocated; the arrays that were are kept for FreeBootMenuData.
EFI_STATUS InitializeBootMenuData(BOOT_MENU_DATA *BootMenuData);
// The frame's size and place for the current text mode; the first entry selected.
VOID InitializeBootMenuScreen(BOOT_MENU_DATA *BootMenuData);
// Clears the screen and draws the whole menu with entry Selected highlighted.
VOID DrawBootPopupMenu(BOOT_MENU_DATA *BootMenuData);
// Moves the highlight to entry Index and makes its help the third footer row (not redrawn);
// an Index past the entries changes nothing.
VOID BootMenuSelectItem(UINTN Index, BOOT_MENU_DATA *BootMenuData);
// Redraws the three footer rows.
VOID RedrawHelpString(BOOT_MENU_DATA *BootMenuData);
// Display width of a text of the string packages; 0 when it cannot be fetched.
UINTN GetLineWidth(UINT16 StringId);
// Frees the arrays that were allocated.
VOID FreeBootMenuData(BOOT_MENU_DATA *BootMenuData);

// Builds and shows the menu, creates the status dialog, and answers the option chosen (Enter)
// or BOOT_OPTION_EXIT (F6). The string packages are removed before it returns.
UINT32 BootMenuEntry();
