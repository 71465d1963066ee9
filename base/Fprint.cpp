#include "base/Fprint.h"

#include "base/DebugLog.h"
#include "base/TracedPool.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Print.h"
#include "platform/kit/String.h"

namespace {

constexpr UINTN kWorkBufferBytes = 1024;
constexpr UINTN kMostCharacters = 200;
// The ASCII variant formats at most 256 characters, the terminator included.
constexpr UINTN kAsciiFormatBytes = 256 * sizeof(CHAR16);

// Formats into a traced pool work buffer with FormatInto, then hands Store the text and the
// number of its characters that fit the caller's buffer with a terminator.
template <typename FormatterType, typename StoreType>
VOID FormatThroughWorkBuffer(const CHAR16 *Owner, UINTN StringOutSize, FormatterType FormatInto, StoreType Store) {
  TracedPool<CHAR16> Work(TracedAs(Owner), kWorkBufferBytes);
  if (!Work) {
    return;
  }
  FormatInto(Work.Get());
  if (StringOutSize > 0) {
    UINTN Length = StrnLenS(Work.Get(), kMostCharacters);
    Store(Work.Get(), Length < StringOutSize ? Length : StringOutSize - 1);
  }
}

}  // namespace

VOID Char16FprintSized(CHAR16 *StringOut, UINTN StringOutSize, const CHAR16 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  FormatThroughWorkBuffer(
      u"Char16Fprint() StringOut", StringOutSize,
      [&](CHAR16 *Work) { UnicodeVSPrint(Work, kWorkBufferBytes, Format, Marker); },
      [&](const CHAR16 *Work, UINTN Length) {
        CopyMem(StringOut, Work, Length * sizeof(CHAR16));
        StringOut[Length] = 0;
      });
  VA_END(Marker);
}

VOID AsciiFprintSized(CHAR8 *StringOut, UINTN StringOutSize, const CHAR8 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  FormatThroughWorkBuffer(
      u"AsciiFprint() StringOut", StringOutSize,
      [&](CHAR16 *Work) { UnicodeVSPrintAsciiFormat(Work, kAsciiFormatBytes, Format, Marker); },
      [&](const CHAR16 *Work, UINTN Length) {
        for (UINTN Index = 0; Index < Length; Index++) {
          StringOut[Index] = (CHAR8)(Work[Index] & 0xFF);
        }
        StringOut[Length] = 0;
      });
  VA_END(Marker);
}
