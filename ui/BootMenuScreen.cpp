#include "base/DebugLog.h"
#include "platform/Firmware.h"
#include "ui/BootMenu.h"
#include "ui/ConsoleOutput.h"
#include "ui/StringPackages.h"
#include "base/TracedPool.h"

UINTN CurrentScreenColumn = 0;
UINTN CurrentScreenRow = 0;

namespace {

// Width control characters of the string packages' texts; neither takes a column itself.
constexpr CHAR16 kNarrowChar = 0xFFF0;
constexpr CHAR16 kWideChar = 0xFFF1;

// Title, separator, ten empty rows, separator, three footer rows and the two borders.
constexpr UINTN kFixedMenuRows = 18;
// What the debug line reports of the layout.
constexpr UINTN kMaxPrintRows = 19;
constexpr UINTN kUnselectableItems = 8;
constexpr UINTN kFreeSpaceRowsWithNoEntry = 17;

UINTN MaxOf(UINTN Width, UINT16 StringId) {
  UINTN Other = GetLineWidth(StringId);
  return Other > Width ? Other : Width;
}

}  // namespace

UINTN GetLineWidth(UINT16 StringId) {
  TracedPool<CHAR16> String(FreeTracedAs(u"GetLineWidth() String"), HiiGetString(gHiiHandle, StringId, NULL));
  if (!String) {
    return 0;
  }
  UINTN Width = 0;
  UINTN Increment = 1;
  for (const CHAR16 *Char = String.Get(); *Char != 0; Char++) {
    if (*Char == kNarrowChar) {
      Increment = 1;
    } else if (*Char == kWideChar) {
      Increment = 2;
    } else {
      Width += Increment;
    }
  }
  return Width;
}

VOID InitializeBootMenuScreen(BOOT_MENU_DATA *BootMenuData) {
  UINTN MaxWidth = GetLineWidth(BootMenuData->TitleId);
  for (UINTN Index = 0; Index < BootMenuData->EntryCount; Index++) {
    MaxWidth = MaxOf(MaxWidth, BootMenuData->PtrTokens[Index]);
  }
  for (UINT16 FooterId : BootMenuData->FooterIds) {
    MaxWidth = MaxOf(MaxWidth, FooterId);
  }
  for (UINTN Index = 0; Index < BootMenuData->EntryCount; Index++) {
    MaxWidth = MaxOf(MaxWidth, BootMenuData->PtrHelpTokens[Index]);
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  ConOut->QueryMode(ConOut, (UINTN)ConOut->Mode->Mode, &CurrentScreenColumn, &CurrentScreenRow);
  // An even width, with at least three columns of room on either side of the widest text.
  BootMenuData->Width = MaxWidth + ((MaxWidth % 2) != 0 ? 7 : 8);
  DEBUG_LOG(
      u"DEBUG: InitializeBootMenuScreen(): CurrentScreenColumn[%d] CurrentScreenRow[%d] FreeSpaceRows[%d] "
      u"MaxPrintRows[%d] UnSelectableItmes[%d]\n",
      CurrentScreenColumn, CurrentScreenRow, kFreeSpaceRowsWithNoEntry - BootMenuData->EntryCount, kMaxPrintRows,
      kUnselectableItems);
  BootMenuData->Height = BootMenuData->EntryCount + kFixedMenuRows;
  BootMenuData->Column = CentredStart(CurrentScreenColumn, BootMenuData->Width);
  BootMenuData->Row = CentredStart(CurrentScreenRow, BootMenuData->Height);
  BootMenuData->Selected = 0;
}
