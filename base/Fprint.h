// Formatting of status texts into the callers' fixed buffers.
#pragma once
#include "platform/Uefi.h"

// Formats a UCS-2 format into StringOut, a buffer of StringOutSize characters: at most 200
// characters, cut so that a terminator still fits. Callers zero their buffer beforehand; when
// the work buffer cannot be allocated, it is left untouched.
VOID Char16FprintSized(CHAR16 *StringOut, UINTN StringOutSize, const CHAR16 *Format, ...);
// The same with an ASCII format and an ASCII result (each character's low byte).
VOID AsciiFprintSized(CHAR8 *StringOut, UINTN StringOutSize, const CHAR8 *Format, ...);

// The buffer's size is taken from its type.
template <UINTN Size, typename... Arguments>
VOID Char16Fprint(CHAR16 (&StringOut)[Size], const CHAR16 *Format, Arguments... Values) {
  Char16FprintSized(StringOut, Size, Format, Values...);
}
template <UINTN Size, typename... Arguments>
VOID AsciiFprint(CHAR8 (&StringOut)[Size], const CHAR8 *Format, Arguments... Values) {
  AsciiFprintSized(StringOut, Size, Format, Values...);
}
