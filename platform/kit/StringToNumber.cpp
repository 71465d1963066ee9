/*
 * Converts decimal and hexadecimal text of either character width to a UINTN. The four public
 * functions only choose the radix; ParseNumber skips blanks and an optional prefix, then
 * accumulates digits until DigitValue answers the radix itself, which marks a non-digit.
 */
#include "platform/kit/String.h"

namespace {

// The value of Char as a digit, or Radix and above when it is none.
template <typename CHAR_TYPE>
UINT32 DigitValue(CHAR_TYPE Char, UINT32 Radix) {
  if (Char >= '0' && Char <= '9') {
    return static_cast<UINT32>(Char - '0');
  }
  if (Radix == 16 && Char >= 'a' && Char <= 'f') {
    return static_cast<UINT32>(Char - 'a' + 10);
  }
  if (Radix == 16 && Char >= 'A' && Char <= 'F') {
    return static_cast<UINT32>(Char - 'A' + 10);
  }
  return Radix;
}

// On a NULL String or Data nothing is stored, not even *EndPointer.
template <typename CHAR_TYPE>
EFI_STATUS ParseNumber(const CHAR_TYPE *String, CHAR_TYPE **EndPointer, UINTN *Data, UINT32 Radix) {
  if (String == NULL || Data == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR_TYPE *Cursor = String;
  while (*Cursor == ' ' || *Cursor == '\t') {
    Cursor++;
  }
  // "0x" is a prefix only when a digit follows; otherwise the '0' is the number.
  if (Radix == 16 && Cursor[0] == '0' && (Cursor[1] == 'x' || Cursor[1] == 'X') && DigitValue(Cursor[2], 16) < 16) {
    Cursor += 2;
  }
  // Remembers where digits should start, after blanks and prefix, so that reading none can be
  // recognised at the end.
  const CHAR_TYPE *Digits = Cursor;
  UINTN Value = 0;
  for (UINT32 Digit = DigitValue(*Cursor, Radix); Digit < Radix; Digit = DigitValue(*++Cursor, Radix)) {
    // Tests before multiplying, since the product could wrap. In decimal, 1844674407370955161
    // followed by 5 just reaches MAX_UINTN; followed by 6 the limit drops to 1844674407370955160
    // and the digit is refused.
    if (Value > (MAX_UINTN - Digit) / Radix) {
      *Data = MAX_UINTN;
      if (EndPointer != NULL) {
        *EndPointer = const_cast<CHAR_TYPE *>(Cursor);
      }
      return EFI_UNSUPPORTED;
    }
    Value = Value * Radix + Digit;
  }
  *Data = Value;
  // Without digits the caller gets String back, before any skipped blanks.
  if (EndPointer != NULL) {
    *EndPointer = const_cast<CHAR_TYPE *>(Cursor == Digits ? String : Cursor);
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS StrDecimalToUintnS(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data) {
  return ParseNumber(String, EndPointer, Data, 10);
}
EFI_STATUS StrHexToUintnS(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data) {
  return ParseNumber(String, EndPointer, Data, 16);
}
EFI_STATUS AsciiStrDecimalToUintnS(const CHAR8 *String, CHAR8 **EndPointer, UINTN *Data) {
  return ParseNumber(String, EndPointer, Data, 10);
}
EFI_STATUS AsciiStrHexToUintnS(const CHAR8 *String, CHAR8 **EndPointer, UINTN *Data) {
  return ParseNumber(String, EndPointer, Data, 16);
}
