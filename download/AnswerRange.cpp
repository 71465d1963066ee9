#include "download/AnswerRange.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "download/ResponseHeaders.h"
#include "platform/kit/String.h"

namespace {

// The first, last and total byte numbers of "bytes F-L/T".
struct BYTE_RANGE {
  UINTN First;
  UINTN Last;
  UINTN Total;
};

// A run of decimal digits at *Cursor, then Separator (NUL for the end of the text); the cursor
// moves past both. FALSE for no digits, a number too large or another separator.
BOOLEAN ReadNumber(CONST CHAR8 **Cursor, CHAR8 Separator, UINTN *Value) {
  if (**Cursor < '0' || **Cursor > '9') {
    return FALSE;
  }
  CHAR8 *End = NULL;
  if (EFI_ERROR(AsciiStrDecimalToUintnS(*Cursor, &End, Value)) || *End != Separator) {
    return FALSE;
  }
  *Cursor = End + (Separator == '\0' ? 0 : 1);
  return TRUE;
}

BOOLEAN ParseByteRange(CONST CHAR8 *Text, BYTE_RANGE *Range) {
  CONST CHAR8 Unit[] = "bytes ";
  if (Text == NULL || AsciiStrnCmp(Text, Unit, sizeof(Unit) - 1) != 0) {
    return FALSE;
  }
  CONST CHAR8 *Cursor = Text + sizeof(Unit) - 1;
  return ReadNumber(&Cursor, '-', &Range->First) && ReadNumber(&Cursor, '/', &Range->Last) &&
         ReadNumber(&Cursor, '\0', &Range->Total);
}

// The length the whole file must have: the one known from the start of the download, or the
// one this answer from byte 0 announces. An answer from byte 0 that announces none (or one
// that cannot be read) is measured by its own total here; the headers' reading fails it.
UINTN KnownLength(CONST EFI_HTTP_MESSAGE *Message, BOOLEAN Resume, CONST DOWNLOAD_FILE_DATA *Record,
                  UINTN RangeTotal) {
  if (Resume) {
    return Record->ContentLength;
  }
  UINTN Count = 0;
  CONST CHAR8 *Text = FindResponseHeader(Message, "Content-Length", &Count);
  UINTN Length = 0;
  if (Count == 0 || !ReadNumber(&Text, '\0', &Length)) {
    return RangeTotal;
  }
  return Length;
}

BOOLEAN IsRange(CONST BYTE_RANGE *Range, UINTN First, UINTN Last, UINTN Total) {
  return Range->First == First && Range->Last == Last && Range->Total == Total;
}

BOOLEAN IsTheRest(CONST BYTE_RANGE *Range, UINTN First, UINTN Length) {
  return Length != 0 && IsRange(Range, First, Length - 1, Length);
}

EFI_STATUS FailRange(CONST CHAR8 *Text, UINTN Count, UINTN First, UINTN Length, UINT32 *FailureCode) {
  *FailureCode = NETWORK_DOWNLOAD_ERROR;
  DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Content-Range [%a] is not the bytes asked for, from %ld of %ld\n",
            Count == 1 ? Text : "", (UINT64)First, (UINT64)Length);
  return EFI_ABORTED;
}

// A Content-Length the answer carries must be Length; none is no fault.
BOOLEAN CarriesLength(CONST EFI_HTTP_MESSAGE *Message, UINTN Length) {
  UINTN Count = 0;
  CONST CHAR8 *Text = FindResponseHeader(Message, "Content-Length", &Count);
  UINTN Value = 0;
  return Count == 0 || (Count == 1 && ReadNumber(&Text, '\0', &Value) && Value == Length);
}

}  // namespace

EFI_STATUS CheckAnswerRange(CONST EFI_HTTP_MESSAGE *Message, BOOLEAN Partial, BOOLEAN Resume,
                            CONST DOWNLOAD_FILE_DATA *Record, UINT32 *FailureCode) {
  UINTN Count = 0;
  CONST CHAR8 *Text = FindResponseHeader(Message, "Content-Range", &Count);
  if (Count == 0 && !Partial) {
    return EFI_SUCCESS;
  }
  UINTN First = Resume ? Record->Downloaded : 0;
  BYTE_RANGE Range = {};
  BOOLEAN Parsed = Count == 1 && ParseByteRange(Text, &Range);
  UINTN Length = KnownLength(Message, Resume, Record, Range.Total);
  if (Parsed && IsTheRest(&Range, First, Length)) {
    return EFI_SUCCESS;
  }
  return FailRange(Text, Count, First, Length, FailureCode);
}

EFI_STATUS CheckPartAnswerRange(CONST EFI_HTTP_MESSAGE *Message, UINTN First, UINTN Last, UINTN Total,
                                UINT32 *FailureCode) {
  UINTN Count = 0;
  CONST CHAR8 *Text = FindResponseHeader(Message, "Content-Range", &Count);
  BYTE_RANGE Range = {};
  if (Count == 1 && ParseByteRange(Text, &Range) && IsRange(&Range, First, Last, Total) &&
      CarriesLength(Message, Last - First + 1)) {
    return EFI_SUCCESS;
  }
  return FailRange(Text, Count, First, Total, FailureCode);
}
