// The print engine of the firmware development kit.
//
// Conversions: %[flags][width][.precision][l|L]type
//   flags      '-' left-justify, '+' sign, ' ' blank for a positive number, '0' zero padding,
//              ',' thousands separators (decimal)
//   width      digits, or '*' taken from the arguments as a UINTN (cast an int argument)
//   precision  digits or '*' (UINTN): minimum digits of a number, maximum characters of a
//              string; a number with a precision is padded with blanks, not zeros
//   l, L       the number is 64-bit; without it %d, %i, %u, %x and %X take a 32-bit value,
//              so an EFI_STATUS printed with %d shows its low 32 bits
//   type       d i  signed decimal      u  unsigned decimal   x X  hexadecimal (lower, upper)
//              c    a CHAR16 character, passed as an int
//              p    a pointer, as 16 upper-case hexadecimal digits (flags and width ignored)
//              s    a string of the format's own width (CHAR16 in a UCS-2 format, CHAR8 in
//                   an ASCII format); ls and S a CHAR16 string; a a CHAR8 string
//              %    a percent sign
// A NULL string prints as "<null string>". An unknown type prints as itself; a format that
// ends inside a conversion (a lone '%' at the end) ends the text there. A string argument is
// read no further than what is written (and, when padded, its width).
// Buffer sizes are in bytes. The output is always terminated when BufferSize allows a
// terminator, and nothing is written when it does not; the result is the number of characters
// written without the terminator. A width or precision beyond the buffer is cut to it.
#pragma once
#include "platform/uefi/Types.h"

UINTN UnicodeVSPrint(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString, VA_LIST Marker);
UINTN UnicodeSPrint(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString, ...);
// ASCII format, UCS-2 output.
UINTN UnicodeVSPrintAsciiFormat(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString,
                                VA_LIST Marker);
UINTN UnicodeSPrintAsciiFormat(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, ...);
// ASCII format, ASCII output; a character above 0xFF is written as its low byte, and left out
// when that byte is 0.
UINTN AsciiVSPrint(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, VA_LIST Marker);
UINTN AsciiSPrint(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, ...);

// Longest text Print writes in one call, in characters; a longer one is cut.
#define PRINT_MAX_CHARACTERS 320

// Formats and writes the text to the console output of the system table at the cursor.
// Returns the number of characters written; 0 when there is no console.
UINTN Print(const CHAR16 *Format, ...);
