/*
 * Prints at a position by moving ConOut's cursor first and writing only if the move succeeded, and
 * supplies the blank strings, centring and attribute handling that drawing code builds on.
 */
#include "ui/ConsoleOutput.h"

#include "platform/Firmware.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Print.h"

namespace {

BOOLEAN MoveCursor(UINTN Column, UINTN Row) {
  return !EFI_ERROR(gST->ConOut->SetCursorPosition(gST->ConOut, Column, Row));
}

}  // namespace

VOID PrintCharAt(UINTN Column, UINTN Row, CHAR16 Char) {
  if (MoveCursor(Column, Row)) {
    Print(u"%c", Char);
  }
}

VOID PrintStringAt(UINTN Column, UINTN Row, CONST CHAR16 *String) {
  if (String != NULL && MoveCursor(Column, Row)) {
    // Passed as an argument, not as the format, so a percent sign in the text is printed as it
    // stands.
    Print(u"%s", String);
  }
}

CHAR16 *AllocateBlankString(UINTN Count) {
  CHAR16 *String = static_cast<CHAR16 *>(AllocatePool((Count + 1) * sizeof(CHAR16)));
  if (String != NULL) {
    for (UINTN Index = 0; Index < Count; Index++) {
      String[Index] = u' ';
    }
    String[Count] = 0;
  }
  return String;
}

// Comparing first keeps the unsigned subtraction from wrapping: 66 in 80 gives 7, while 90 in 80
// gives 0.
UINTN CentredStart(UINTN Available, UINTN Size) { return Size < Available ? (Available - Size) / 2 : 0; }

SavedAttribute::SavedAttribute() : Attribute_(gST->ConOut->Mode->Attribute) {}

SavedAttribute::~SavedAttribute() { SetTextAttribute((UINTN)Attribute_); }

VOID SetTextAttribute(UINTN Attribute) { gST->ConOut->SetAttribute(gST->ConOut, Attribute); }
