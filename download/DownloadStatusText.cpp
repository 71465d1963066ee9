/*
 * Builds the status line from left to right in the caller's buffer. FormatDownloadStatus chooses
 * which figures appear, and one LINE_WRITER appends each at the end of the text so far. The sizes
 * come first; rate and time left follow only when the figures allow them.
 */
#include "download/DownloadStatusText.h"

#include "platform/kit/Print.h"

namespace {

constexpr const CHAR16 *kUnits[] = {u"B", u"kB", u"MB", u"GB", u"TB", u"PB", u"EB"};

// The line is built in place with the kit's print engine: no pool memory, no firmware call.
class LINE_WRITER {
 public:
  explicit LINE_WRITER(CHAR16 (&Line)[STATUS_LINE_CHARACTERS]) : Line_(Line) { Line_[0] = 0; }

  template <typename... Arguments>
  VOID Append(const CHAR16 *Format, Arguments... Values) {
    // UnicodeSPrint returns the count without the terminator, so Length_ stays on the closing zero
    // and the next piece overwrites it.
    Length_ += UnicodeSPrint(Line_ + Length_, (STATUS_LINE_CHARACTERS - Length_) * sizeof(CHAR16), Format, Values...);
  }

  VOID AppendSize(UINT64 Bytes, const CHAR16 *Suffix) {
    UINT64 Unit = 1;
    UINTN Index = 0;
    while (Index + 1 < ARRAY_SIZE(kUnits) && Bytes / Unit >= 1000) {
      Unit *= 1000;
      Index++;
    }
    UINT64 Whole = Bytes / Unit;
    if (Index == 0 || Whole >= 100) {
      Append(u"%lu %s%s", Whole, kUnits[Index], Suffix);
    } else {
      // For 12345678 bytes Unit is 1000000 and Whole 12; the remainder 345678 / 100000 gives 3,
      // hence 12.3 MB.
      Append(u"%lu.%lu %s%s", Whole, (Bytes % Unit) / (Unit / 10), kUnits[Index], Suffix);
    }
  }

  VOID AppendTimeLeft(UINT64 Seconds) {
    if (Seconds >= 3600) {
      Append(u", %lu:%02lu:%02lu left", Seconds / 3600, Seconds / 60 % 60, Seconds % 60);
    } else {
      Append(u", %lu:%02lu left", Seconds / 60, Seconds % 60);
    }
  }

 private:
  CHAR16 *Line_;
  UINTN Length_ = 0;
};

}  // namespace

VOID FormatDownloadStatus(CHAR16 (&Line)[STATUS_LINE_CHARACTERS], CONST DOWNLOAD_STATUS_FIGURES *Figures) {
  LINE_WRITER Writer(Line);
  Writer.AppendSize(Figures->Downloaded, u"");
  if (Figures->Total != 0) {
    Writer.Append(u" of ");
    Writer.AppendSize(Figures->Total, u"");
  }
  if (!Figures->HaveRate) {
    return;
  }
  Writer.Append(u", ");
  Writer.AppendSize(Figures->BytesPerSecond, u"/s");
  if (Figures->Total != 0 && Figures->BytesPerSecond != 0) {
    UINT64 Left = Figures->Total > Figures->Downloaded ? Figures->Total - Figures->Downloaded : 0;
    // Rounding up by the remainder cannot overflow, as adding to Left first could: 80200000 bytes
    // at 3500000 a second give 22 and a rest, so 23.
    Writer.AppendTimeLeft(Left / Figures->BytesPerSecond + (Left % Figures->BytesPerSecond != 0 ? 1 : 0));
  }
}
