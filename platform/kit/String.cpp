/*
 * Measures, copies, appends, compares and searches terminated strings of 8-bit and 16-bit
 * characters. The public functions are thin wrappers that pick a template and its bound: a
 * character count from the caller, DestMax, or MAX_UINTN where only the terminator ends the scan.
 * Copies, appends and width conversions share one path: the arguments are validated, an append
 * finds the end of the existing text, and CopyInto makes its remaining checks before it stores a
 * character. Nothing is allocated and no state is kept between calls.
 */
#include "platform/kit/String.h"

// Every function below serves both widths through one template.
namespace {

// The cast through UINT8 keeps bytes above 0x7F positive: 0xE9 gives 0xE9 rather than a
// sign-extended 0xFFFFFFE9, which matters for widening and for the order Compare reports.
UINT32 CodeUnit(CHAR8 Char) { return static_cast<UINT8>(Char); }
UINT32 CodeUnit(CHAR16 Char) { return Char; }

template <typename CHAR_TYPE>
constexpr UINTN MaxStringLength() {
  return sizeof(CHAR_TYPE) == sizeof(CHAR8) ? MAX_ASCII_STRING_LENGTH : MAX_UNICODE_STRING_LENGTH;
}

// A result equal to MaxSize means no terminator was found in that range; SafeAppend relies on
// this. The bound is tested before the character is read, so String[MaxSize] is not touched.
template <typename CHAR_TYPE>
UINTN LengthWithin(const CHAR_TYPE *String, UINTN MaxSize) {
  if (String == NULL) {
    return 0;
  }
  UINTN Length = 0;
  while (Length < MaxSize && String[Length] != 0) {
    Length++;
  }
  return Length;
}

// Bytes, not characters: "ab" in CHAR16 gives (2 + 1) * 2 = 6, and an empty string still counts
// its terminator.
template <typename CHAR_TYPE>
UINTN SizeWithin(const CHAR_TYPE *String, UINTN MaxSize) {
  if (String == NULL || MaxSize == 0) {
    return 0;
  }
  return (LengthWithin(String, MaxSize) + 1) * sizeof(CHAR_TYPE);
}

// Treats both ranges as half-open, so buffers that merely touch do not overlap: 0x10 bytes at
// 0x100 end at 0x110, where a second buffer may start.
BOOLEAN Overlap(const VOID *First, UINTN FirstSize, const VOID *Second, UINTN SecondSize) {
  UINTN FirstStart = reinterpret_cast<UINTN>(First);
  UINTN SecondStart = reinterpret_cast<UINTN>(Second);
  return FirstStart < SecondStart + SecondSize && SecondStart < FirstStart + FirstSize;
}

// Both limits come from the destination's width. The uncounted functions pass DestMax as Length,
// so for them the last test adds no new condition.
template <typename DEST_CHAR, typename SOURCE_CHAR>
BOOLEAN ValidArguments(const DEST_CHAR *Destination, UINTN DestMax, const SOURCE_CHAR *Source, UINTN Length) {
  return Destination != NULL && Source != NULL && DestMax != 0 && DestMax <= MaxStringLength<DEST_CHAR>() &&
         Length <= MaxStringLength<DEST_CHAR>();
}

// Writes at most Length characters of Source and a terminator at Buffer[Offset], Buffer
// holding BufferMax characters. Nothing is written unless all of it fits.
template <typename DEST_CHAR, typename SOURCE_CHAR>
EFI_STATUS CopyInto(DEST_CHAR *Buffer, UINTN BufferMax, UINTN Offset, const SOURCE_CHAR *Source, UINTN Length) {
  // Offset must be below BufferMax or this wraps. SafeCopy passes 0 with a nonzero DestMax, and
  // SafeAppend has already rejected DestLength == DestMax.
  UINTN Room = BufferMax - Offset;
  // Scanning stops at Room, so a long Source is not read further than needed to know that it does
  // not fit.
  UINTN SourceLength = LengthWithin(Source, Room < Length ? Room : Length);
  // The equal case fails because the terminator needs a place: with Room 4, "abc" fits and "abcd"
  // does not.
  if (Room <= SourceLength) {
    return EFI_BUFFER_TOO_SMALL;
  }
  // The whole destination buffer is compared, including text already there and its unused tail,
  // not just the part about to be written.
  if (Overlap(Buffer, BufferMax * sizeof(DEST_CHAR), Source, (SourceLength + 1) * sizeof(SOURCE_CHAR))) {
    return EFI_ACCESS_DENIED;
  }
  // Narrowing gets a pass of its own before the store loop, so a character above 0xFF near the end
  // of Source still leaves the destination unchanged.
  if constexpr (sizeof(DEST_CHAR) < sizeof(SOURCE_CHAR)) {
    for (UINTN Index = 0; Index < SourceLength; Index++) {
      if (CodeUnit(Source[Index]) > 0xFF) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    Buffer[Offset + Index] = static_cast<DEST_CHAR>(CodeUnit(Source[Index]));
  }
  Buffer[Offset + SourceLength] = 0;
  return EFI_SUCCESS;
}

template <typename DEST_CHAR, typename SOURCE_CHAR>
EFI_STATUS SafeCopy(DEST_CHAR *Destination, UINTN DestMax, const SOURCE_CHAR *Source, UINTN Length) {
  if (!ValidArguments(Destination, DestMax, Source, Length)) {
    return EFI_INVALID_PARAMETER;
  }
  return CopyInto(Destination, DestMax, 0, Source, Length);
}

// The text already in Destination is measured first; its length becomes the offset at which
// CopyInto overwrites the old terminator.
template <typename CHAR_TYPE>
EFI_STATUS SafeAppend(CHAR_TYPE *Destination, UINTN DestMax, const CHAR_TYPE *Source, UINTN Length) {
  if (!ValidArguments(Destination, DestMax, Source, Length)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN DestLength = LengthWithin(Destination, DestMax);
  if (DestLength == DestMax) {
    return EFI_BAD_BUFFER_SIZE;
  }
  return CopyInto(Destination, DestMax, DestLength, Source, Length);
}

UINT32 FoldCase(UINT32 Char, BOOLEAN IgnoreCase) {
  return IgnoreCase && Char >= 'a' && Char <= 'z' ? Char - 'a' + 'A' : Char;
}

// Neither pointer is checked for NULL. A Length of 0 compares nothing and gives 0.
template <typename CHAR_TYPE>
INTN Compare(const CHAR_TYPE *First, const CHAR_TYPE *Second, UINTN Length, BOOLEAN IgnoreCase) {
  for (UINTN Index = 0; Index < Length; Index++) {
    UINT32 FirstChar = FoldCase(CodeUnit(First[Index]), IgnoreCase);
    UINT32 SecondChar = FoldCase(CodeUnit(Second[Index]), IgnoreCase);
    // Equal zeros end the loop with a difference of 0. If just one string ends, its zero differs
    // from the other character, so neither string is read past its terminator.
    if (FirstChar != SecondChar || FirstChar == 0) {
      return static_cast<INTN>(FirstChar) - static_cast<INTN>(SecondChar);
    }
  }
  return 0;
}

// Tries a match at each position in turn. The inner loop cannot run past the end of String,
// because its terminator never equals a nonzero search character.
template <typename CHAR_TYPE>
CHAR_TYPE *Find(const CHAR_TYPE *String, const CHAR_TYPE *SearchString) {
  if (String == NULL || SearchString == NULL) {
    return NULL;
  }
  for (;; String++) {
    UINTN Matched = 0;
    while (SearchString[Matched] != 0 && String[Matched] == SearchString[Matched]) {
      Matched++;
    }
    if (SearchString[Matched] == 0) {
      return const_cast<CHAR_TYPE *>(String);
    }
    // Tested after the match attempt, so an empty SearchString is found even in an empty String.
    if (*String == 0) {
      return NULL;
    }
  }
}

}  // namespace

UINTN StrnLenS(const CHAR16 *String, UINTN MaxSize) { return LengthWithin(String, MaxSize); }
UINTN StrnSizeS(const CHAR16 *String, UINTN MaxSize) { return SizeWithin(String, MaxSize); }

// DestMax also serves as Length: the room in the buffer is then the only limit, and a longer
// Source fails instead of being cut.
EFI_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  return SafeCopy(Destination, DestMax, Source, DestMax);
}
EFI_STATUS StrnCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length) {
  return SafeCopy(Destination, DestMax, Source, Length);
}
EFI_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  return SafeAppend(Destination, DestMax, Source, DestMax);
}
EFI_STATUS StrnCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length) {
  return SafeAppend(Destination, DestMax, Source, Length);
}

// With MAX_UINTN as the bound the string must be terminated; a NULL String still gives 0.
UINTN StrLen(const CHAR16 *String) { return LengthWithin(String, MAX_UINTN); }
UINTN StrSize(const CHAR16 *String) { return SizeWithin(String, MAX_UINTN); }
INTN StrCmp(const CHAR16 *FirstString, const CHAR16 *SecondString) {
  return Compare(FirstString, SecondString, MAX_UINTN, FALSE);
}
INTN StrnCmp(const CHAR16 *FirstString, const CHAR16 *SecondString, UINTN Length) {
  return Compare(FirstString, SecondString, Length, FALSE);
}
CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *SearchString) { return Find(String, SearchString); }

UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxSize) { return LengthWithin(String, MaxSize); }
UINTN AsciiStrnSizeS(const CHAR8 *String, UINTN MaxSize) { return SizeWithin(String, MaxSize); }

EFI_STATUS AsciiStrCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source) {
  return SafeCopy(Destination, DestMax, Source, DestMax);
}
EFI_STATUS AsciiStrnCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length) {
  return SafeCopy(Destination, DestMax, Source, Length);
}
EFI_STATUS AsciiStrCatS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source) {
  return SafeAppend(Destination, DestMax, Source, DestMax);
}
EFI_STATUS AsciiStrnCatS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length) {
  return SafeAppend(Destination, DestMax, Source, Length);
}

UINTN AsciiStrLen(const CHAR8 *String) { return LengthWithin(String, MAX_UINTN); }
UINTN AsciiStrSize(const CHAR8 *String) { return SizeWithin(String, MAX_UINTN); }
INTN AsciiStrCmp(const CHAR8 *FirstString, const CHAR8 *SecondString) {
  return Compare(FirstString, SecondString, MAX_UINTN, FALSE);
}
INTN AsciiStrnCmp(const CHAR8 *FirstString, const CHAR8 *SecondString, UINTN Length) {
  return Compare(FirstString, SecondString, Length, FALSE);
}
INTN AsciiStriCmp(const CHAR8 *FirstString, const CHAR8 *SecondString) {
  return Compare(FirstString, SecondString, MAX_UINTN, TRUE);
}
CHAR8 *AsciiStrStr(const CHAR8 *String, const CHAR8 *SearchString) { return Find(String, SearchString); }

// Source comes first here, unlike in the copy functions, and is swapped on the way to SafeCopy.
EFI_STATUS AsciiStrToUnicodeStrS(const CHAR8 *Source, CHAR16 *Destination, UINTN DestMax) {
  return SafeCopy(Destination, DestMax, Source, DestMax);
}
EFI_STATUS UnicodeStrToAsciiStrS(const CHAR16 *Source, CHAR8 *Destination, UINTN DestMax) {
  return SafeCopy(Destination, DestMax, Source, DestMax);
}
