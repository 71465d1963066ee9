/*
 * Gives the kit's print functions their argument forms, while the formatting itself happens in
 * FormatText. The functions with variable arguments start a VA_LIST and call the matching VA_LIST
 * form, which passes on the character sizes of output and format. Print formats into a local
 * buffer first and then hands that to the console.
 */
#include "platform/kit/Print.h"

#include "platform/Firmware.h"
#include "platform/kit/PrintEngine.h"

UINTN UnicodeVSPrint(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString, VA_LIST Marker) {
  return FormatText(StartOfBuffer, BufferSize, sizeof(CHAR16), FormatString, sizeof(CHAR16), Marker);
}

UINTN UnicodeSPrint(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString, ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  UINTN Length = UnicodeVSPrint(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Length;
}

UINTN UnicodeVSPrintAsciiFormat(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString,
                                VA_LIST Marker) {
  // The two sizes differ here, and a plain %s follows the format: it reads a CHAR8 string although
  // the output is CHAR16.
  return FormatText(StartOfBuffer, BufferSize, sizeof(CHAR16), FormatString, sizeof(CHAR8), Marker);
}

UINTN UnicodeSPrintAsciiFormat(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  UINTN Length = UnicodeVSPrintAsciiFormat(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Length;
}

UINTN AsciiVSPrint(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, VA_LIST Marker) {
  return FormatText(StartOfBuffer, BufferSize, sizeof(CHAR8), FormatString, sizeof(CHAR8), Marker);
}

UINTN AsciiSPrint(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  UINTN Length = AsciiVSPrint(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Length;
}

UINTN Print(const CHAR16 *Format, ...) {
  if (gST == NULL || gST->ConOut == NULL) {
    return 0;
  }
  CHAR16 Buffer[PRINT_MAX_CHARACTERS + 1];
  VA_LIST Marker;
  VA_START(Marker, Format);
  // The size is in bytes: 321 elements of 2 bytes make 642, room for 320 characters and the
  // terminator.
  UINTN Length = UnicodeVSPrint(Buffer, sizeof(Buffer), Format, Marker);
  VA_END(Marker);
  gST->ConOut->OutputString(gST->ConOut, Buffer);
  return Length;
}
