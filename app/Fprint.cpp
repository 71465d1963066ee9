/*
 * Formats text into a zeroed temporary CHAR16 buffer, then copies as much as fits into the
 * caller's buffer and terminates it. Both variants format as CHAR16; the ASCII one narrows each
 * character during the copy. If the temporary buffer cannot be allocated, the caller's buffer
 * keeps its old content.
 */
#include "app/Fprint.h"

#include "app/DebugLog.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Print.h"
#include "platform/kit/String.h"

namespace {

constexpr UINTN kWorkBufferBytes = 1024;
constexpr UINTN kMostCharacters = 200;
// The ASCII variant formats at most 256 characters, the terminator included.
constexpr UINTN kAsciiFormatBytes = 256 * sizeof(CHAR16);

// StringOutSize counts characters and must not be 0, or the subtraction wraps; both callers check.
// 250 formatted characters are first cut to 200, and a StringOutSize of 80 then leaves 79 plus the
// terminator.
UINTN CopyLength(const CHAR16 *Formatted, UINTN StringOutSize) {
  UINTN Length = StrnLenS(Formatted, kMostCharacters);
  return Length < StringOutSize ? Length : StringOutSize - 1;
}

}  // namespace

VOID Char16FprintSized(CHAR16 *StringOut, UINTN StringOutSize, const CHAR16 *Format, ...) {
  CHAR16 *Work = static_cast<CHAR16 *>(AllocateZeroPool(kWorkBufferBytes));
  TraceAllocate(u"Char16Fprint() StringOut", Work);
  if (Work == NULL) {
    return;
  }
  VA_LIST Marker;
  VA_START(Marker, Format);
  UnicodeVSPrint(Work, kWorkBufferBytes, Format, Marker);
  VA_END(Marker);
  if (StringOutSize > 0) {
    UINTN Length = CopyLength(Work, StringOutSize);
    CopyMem(StringOut, Work, Length * sizeof(CHAR16));
    StringOut[Length] = 0;
  }
  TraceFree(u"Char16Fprint() StringOut", Work);
  FreePool(Work);
}

VOID AsciiFprintSized(CHAR8 *StringOut, UINTN StringOutSize, const CHAR8 *Format, ...) {
  CHAR16 *Work = static_cast<CHAR16 *>(AllocateZeroPool(kWorkBufferBytes));
  TraceAllocate(u"AsciiFprint() StringOut", Work);
  if (Work == NULL) {
    return;
  }
  VA_LIST Marker;
  VA_START(Marker, Format);
  UnicodeVSPrintAsciiFormat(Work, kAsciiFormatBytes, Format, Marker);
  VA_END(Marker);
  if (StringOutSize > 0) {
    UINTN Length = CopyLength(Work, StringOutSize);
    for (UINTN Index = 0; Index < Length; Index++) {
      StringOut[Index] = (CHAR8)(Work[Index] & 0xFF);
    }
    StringOut[Length] = 0;
  }
  TraceFree(u"AsciiFprint() StringOut", Work);
  FreePool(Work);
}
