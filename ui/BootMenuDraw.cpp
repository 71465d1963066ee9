/*
 * Draws the menu by row and column arithmetic from the frame's top-left corner, so the entries and
 * the frame's size and place must be set beforehand. The full drawing paints the frame first, then
 * the texts over its blank rows, and leaves the highlight to BootMenuSelectItem. That method
 * repaints at most two labels and stores the new selection and its help id. The help itself
 * appears on the screen when RedrawHelpString is called afterwards.
 */
#include "base/DebugLog.h"
#include "platform/Firmware.h"
#include "ui/BootMenu.h"
#include "ui/ConsoleOutput.h"
#include "ui/FrameRows.h"
#include "ui/StringPackages.h"
#include "base/TracedPool.h"

namespace {

constexpr UINTN kMenuAttribute = EFI_BLUE | EFI_BACKGROUND_LIGHTGRAY;
constexpr UINTN kHighlightAttribute = EFI_WHITE | EFI_BACKGROUND_LIGHTGRAY;

// Rows relative to the frame's top edge.
constexpr UINTN kTitleRow = 1;
// Row 0 is the border, 1 the title and 2 the upper separator.
constexpr UINTN kFirstEntryRow = 3;
constexpr UINTN kEmptyRowsBelowEntries = 10;

UINTN EntryRow(const BOOT_MENU_DATA *BootMenuData, UINTN Index) { return BootMenuData->Row + kFirstEntryRow + Index; }

// The separator above the footer.
UINTN LowerSeparatorRow(const BOOT_MENU_DATA *BootMenuData) {
  // With 7 entries and the frame at row 0, entries take rows 3 to 9, the separator is row 20 and
  // the footer rows 21 to 23.
  return EntryRow(BootMenuData, BootMenuData->EntryCount) + kEmptyRowsBelowEntries;
}

UINTN FooterRow(const BOOT_MENU_DATA *BootMenuData, UINTN Footer) {
  return LowerSeparatorRow(BootMenuData) + 1 + Footer;
}

// Fetches a text, prints it and frees it; Owner names the drawing function in the trace line.
VOID PrintMenuText(UINTN Column, UINTN Row, UINT16 StringId, const CHAR16 *Owner) {
  TracedPool<CHAR16> String(FreeTracedAs(Owner), HiiGetString(gHiiHandle, StringId, NULL));
  PrintStringAt(Column, Row, String.Get());
}

VOID PrintMenuTextCentred(const BOOT_MENU_DATA *BootMenuData, UINTN Row, UINT16 StringId, const CHAR16 *Owner) {
  UINTN Column = BootMenuData->Column + CentredStart(BootMenuData->Width, GetLineWidth(StringId));
  PrintMenuText(Column, Row, StringId, Owner);
}

VOID PrintEntryLabel(const BOOT_MENU_DATA *BootMenuData, UINTN Index, const CHAR16 *Owner) {
  PrintMenuText(BootMenuData->Column + 1, EntryRow(BootMenuData, Index), BootMenuData->PtrTokens[Index], Owner);
}

VOID PrintFooterTexts(const BOOT_MENU_DATA *BootMenuData, const CHAR16 *Owner) {
  for (UINTN Footer = 0; Footer < BOOT_MENU_FOOTER_ROWS; Footer++) {
    PrintMenuTextCentred(BootMenuData, FooterRow(BootMenuData, Footer), BootMenuData->FooterIds[Footer], Owner);
  }
}

VOID DrawMenuFrame(const BOOT_MENU_DATA *BootMenuData) {
  UINTN Column = BootMenuData->Column;
  UINTN Width = BootMenuData->Width;
  UINTN Top = BootMenuData->Row;
  // Height has to be EntryCount + 18 for the bottom border to fall right below the footer: 25 rows
  // for 7 entries.
  UINTN Bottom = Top + BootMenuData->Height - 1;
  UINTN UpperSeparator = Top + kTitleRow + 1;
  UINTN LowerSeparator = LowerSeparatorRow(BootMenuData);

  // One blank string, as wide as the space between the borders, serves all inner rows. Width must
  // be at least 2, as the unsigned subtraction would wrap.
  TracedPool<CHAR16> String(TracedAs(u"DrawBootPopupMenu() String"), AllocateBlankString(Width - 2));
  for (UINTN Row = Top; Row <= Bottom; Row++) {
    if (Row == Top) {
      DrawBorderRow(Column, Row, Width, u'\x250C', u'\x2500', u'\x2510');
    } else if (Row == Bottom) {
      DrawBorderRow(Column, Row, Width, u'\x2514', u'\x2500', u'\x2518');
    } else if (Row == UpperSeparator || Row == LowerSeparator) {
      DrawBorderRow(Column, Row, Width, u'\x251C', u'\x2500', u'\x2524');
    } else {
      DrawInnerRow(Column, Row, Width, u'\x2502', String.Get());
    }
  }
}

// Blanks the footer rows inside the frame.
VOID ClearFooterRows(const BOOT_MENU_DATA *BootMenuData) {
  // With Width 60 the 57 blanks start at offset 1 and end at 57, so the borders at 0 and 59 stay.
  TracedPool<CHAR16> String(TracedAs(u"RedrawHelpString() String"), AllocateBlankString(BootMenuData->Width - 3));
  for (UINTN Footer = 0; Footer < BOOT_MENU_FOOTER_ROWS; Footer++) {
    PrintStringAt(BootMenuData->Column + 1, FooterRow(BootMenuData, Footer), String.Get());
  }
}

}  // namespace

VOID DrawBootPopupMenu(BOOT_MENU_DATA *BootMenuData) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  ConOut->ClearScreen(ConOut);
  {
    SavedAttribute Attribute;
    SetTextAttribute(kMenuAttribute);
    ConOut->EnableCursor(ConOut, FALSE);
    DrawMenuFrame(BootMenuData);

    SetTextAttribute(kHighlightAttribute);
    PrintMenuTextCentred(BootMenuData, BootMenuData->Row + kTitleRow, BootMenuData->TitleId,
                         u"DrawBootPopupMenu() String");
    SetTextAttribute(kMenuAttribute);
    for (UINTN Index = 0; Index < BootMenuData->EntryCount; Index++) {
      PrintEntryLabel(BootMenuData, Index, u"DrawBootPopupMenu() String");
    }
    PrintFooterTexts(BootMenuData, u"DrawBootPopupMenu() String");
  }
  BootMenuSelectItem(BootMenuData->Selected, BootMenuData);
}

VOID BootMenuSelectItem(UINTN Index, BOOT_MENU_DATA *BootMenuData) {
  if (Index >= BootMenuData->EntryCount) {
    return;
  }
  {
    SavedAttribute Attribute;
    SetTextAttribute(kHighlightAttribute);
    PrintEntryLabel(BootMenuData, Index, u"BootMenuSelectItem() String");
    // Without this test, selecting the current entry, as the first drawing does, would paint its
    // label plain again.
    if (Index != BootMenuData->Selected) {
      SetTextAttribute(kMenuAttribute);
      PrintEntryLabel(BootMenuData, BootMenuData->Selected, u"BootMenuSelectItem() String");
    }
  }
  // Comes after the repainting, which needs the old value to find the label to restore.
  BootMenuData->Selected = Index;
  BootMenuData->FooterIds[BOOT_MENU_FOOTER_ROWS - 1] = BootMenuData->PtrHelpTokens[Index];
}

VOID RedrawHelpString(BOOT_MENU_DATA *BootMenuData) {
  SavedAttribute Attribute;
  SetTextAttribute(kMenuAttribute);
  // A shorter centred text would leave both ends of a longer one standing.
  ClearFooterRows(BootMenuData);
  PrintFooterTexts(BootMenuData, u"RedrawHelpString() String");
}
