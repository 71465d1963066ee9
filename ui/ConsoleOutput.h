// Positioned output on the text console, for the menu, the dialog and the flows' screens.
#pragma once
#include "platform/Uefi.h"

// Both print with the attribute current on ConOut. A position the console rejects prints
// nothing, and so does a NULL String (a text that could not be fetched).
VOID PrintCharAt(UINTN Column, UINTN Row, CHAR16 Char);
VOID PrintStringAt(UINTN Column, UINTN Row, CONST CHAR16 *String);

// A pool string of Count blanks, or NULL. The caller traces and frees it.
CHAR16 *AllocateBlankString(UINTN Count);

// Where Size cells start when centred in Available cells (the remainder discarded); 0 when
// they do not fit.
UINTN CentredStart(UINTN Available, UINTN Size);

// Remembers ConOut's attribute and puts it back when the scope ends.
class SavedAttribute {
 public:
  SavedAttribute();
  ~SavedAttribute();
  SavedAttribute(const SavedAttribute &) = delete;
  SavedAttribute &operator=(const SavedAttribute &) = delete;

 private:
  INT32 Attribute_;
};

// ConOut->SetAttribute.
VOID SetTextAttribute(UINTN Attribute);
