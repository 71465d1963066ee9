// String functions of the firmware development kit, with the status results of its
// safe-string conventions: on any error the destination is left unmodified.
#pragma once
#include "platform/uefi/Types.h"

#define MAX_UINTN ((UINTN)0xFFFFFFFFFFFFFFFFULL)
// Longest string the safe functions accept, as in the kit's default configuration.
#define MAX_UNICODE_STRING_LENGTH ((UINTN)1000000)
#define MAX_ASCII_STRING_LENGTH ((UINTN)1000000)

// UCS-2 strings.

// Number of characters before the terminator, at most MaxSize; 0 for a NULL String or MaxSize 0.
UINTN StrnLenS(const CHAR16 *String, UINTN MaxSize);
// Size in bytes including the terminator, at most MaxSize characters counted (so MaxSize + 1
// characters when there is no terminator within them); 0 for NULL or MaxSize 0.
UINTN StrnSizeS(const CHAR16 *String, UINTN MaxSize);

// Copy Source into Destination of DestMax characters.
//   EFI_INVALID_PARAMETER: Destination or Source NULL, DestMax 0 or above the maximum length
//   (for the functions with a Length, also Length above it).
//   EFI_BUFFER_TOO_SMALL: DestMax <= the length of Source.
//   EFI_ACCESS_DENIED: the two buffers overlap.
EFI_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
// Copy at most Length characters of Source. EFI_BUFFER_TOO_SMALL when DestMax <=
// StrnLenS(Source, MIN(DestMax, Length)); otherwise that many characters and a terminator.
EFI_STATUS StrnCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length);
// Append Source. EFI_BAD_BUFFER_SIZE when Destination holds no terminator within DestMax;
// EFI_BUFFER_TOO_SMALL when the result and its terminator do not fit.
EFI_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
EFI_STATUS StrnCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length);

UINTN StrLen(const CHAR16 *String);
// Size in bytes including the terminator.
UINTN StrSize(const CHAR16 *String);
// Difference of the first pair of characters that differ; 0 when equal.
INTN StrCmp(const CHAR16 *FirstString, const CHAR16 *SecondString);
INTN StrnCmp(const CHAR16 *FirstString, const CHAR16 *SecondString, UINTN Length);
// First occurrence of SearchString in String, or NULL; an empty SearchString matches at String.
CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *SearchString);

// Decimal and hexadecimal conversion: leading blanks and tabs are skipped, then digits are
// read up to the first non-digit, whose address goes to *EndPointer when it is not NULL.
// A hexadecimal number may start with "0x" or "0X" (a prefix only when a digit follows it).
//   EFI_INVALID_PARAMETER: String or Data NULL.
//   EFI_UNSUPPORTED: the value overflows; *Data = MAX_UINTN, *EndPointer at the digit that
//   did not fit.
// A string without digits gives 0 and EFI_SUCCESS, with *EndPointer at String.
EFI_STATUS StrDecimalToUintnS(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);
EFI_STATUS StrHexToUintnS(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);

// ASCII strings: the same conventions.
UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxSize);
UINTN AsciiStrnSizeS(const CHAR8 *String, UINTN MaxSize);
EFI_STATUS AsciiStrCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source);
EFI_STATUS AsciiStrnCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length);
EFI_STATUS AsciiStrCatS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source);
EFI_STATUS AsciiStrnCatS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length);
UINTN AsciiStrLen(const CHAR8 *String);
UINTN AsciiStrSize(const CHAR8 *String);
INTN AsciiStrCmp(const CHAR8 *FirstString, const CHAR8 *SecondString);
INTN AsciiStrnCmp(const CHAR8 *FirstString, const CHAR8 *SecondString, UINTN Length);
// Compares without regard to the case of 'a' to 'z'.
INTN AsciiStriCmp(const CHAR8 *FirstString, const CHAR8 *SecondString);
CHAR8 *AsciiStrStr(const CHAR8 *String, const CHAR8 *SearchString);
EFI_STATUS AsciiStrDecimalToUintnS(const CHAR8 *String, CHAR8 **EndPointer, UINTN *Data);
EFI_STATUS AsciiStrHexToUintnS(const CHAR8 *String, CHAR8 **EndPointer, UINTN *Data);

// Conversions between the two widths. Destination holds DestMax characters.
//   EFI_INVALID_PARAMETER: a NULL pointer, DestMax 0 or above the maximum length, or
//   (narrowing) a character above 0xFF.
//   EFI_BUFFER_TOO_SMALL: the text and its terminator do not fit.
//   EFI_ACCESS_DENIED: the two buffers overlap.
EFI_STATUS AsciiStrToUnicodeStrS(const CHAR8 *Source, CHAR16 *Destination, UINTN DestMax);
EFI_STATUS UnicodeStrToAsciiStrS(const CHAR16 *Source, CHAR8 *Destination, UINTN DestMax);
