#include "base/DebugLog.h"

#include "base/LogFile.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Print.h"
#include "platform/kit/Scope.h"
#include "platform/kit/String.h"

BOOLEAN gDebugMode = TRUE;

namespace {

constexpr UINTN kWorkBufferBytes = 1024;
constexpr UINTN kNarrowBufferBytes = 512;
constexpr UINTN kMessageCharacters = 200;

// How many of the last characters of Text (Length of them) end its line: CR and LF, at most two.
UINTN LineEndLength(const CHAR16 *Text, UINTN Length) {
  UINTN Count = 0;
  while (Count < 2 && Count < Length && (Text[Length - 1 - Count] == u'\n' || Text[Length - 1 - Count] == u'\r')) {
    Count++;
  }
  return Count;
}

// Narrows the first 200 characters of Message into Narrow; a longer message keeps its line end,
// which takes the place of its last characters within the 200, so that the next message starts
// a line of its own. A message that filled the work buffer has lost its end: the format's line
// end stands for it. Answers the number of bytes.
UINTN NarrowMessage(const CHAR16 *Message, const CHAR16 *Format, CHAR8 *Narrow) {
  constexpr UINTN kMostFormatted = kWorkBufferBytes / sizeof(CHAR16) - 1;
  UINTN Full = StrnLenS(Message, kMostFormatted + 1);
  UINTN Length = Full < kMessageCharacters ? Full : kMessageCharacters;
  for (UINTN Index = 0; Index < Length; Index++) {
    Narrow[Index] = (CHAR8)(Message[Index] & 0xFF);
  }
  if (Full > kMessageCharacters) {
    const CHAR16 *Ending = Message;
    UINTN EndingLength = Full;
    if (Full >= kMostFormatted) {
      Ending = Format;
      EndingLength = StrnLenS(Format, kMostFormatted + 1);
    }
    UINTN LineEnd = LineEndLength(Ending, EndingLength);
    for (UINTN Index = 0; Index < LineEnd; Index++) {
      Narrow[Length - LineEnd + Index] = (CHAR8)Ending[EndingLength - LineEnd + Index];
    }
  }
  return Length;
}

}  // namespace

VOID DebugLogPrint(const CHAR16 *Format, ...) {
  if (!gDebugMode) {
    return;
  }
  PoolPointer<CHAR16> Message(static_cast<CHAR16 *>(AllocateZeroPool(kWorkBufferBytes)));
  PoolPointer<CHAR8> Narrow(static_cast<CHAR8 *>(AllocateZeroPool(kNarrowBufferBytes)));
  if (!Message || !Narrow) {
    return;
  }

  VA_LIST Marker;
  VA_START(Marker, Format);
  UnicodeVSPrint(Message.Get(), kWorkBufferBytes, Format, Marker);
  VA_END(Marker);

  UINTN Length = NarrowMessage(Message.Get(), Format, Narrow.Get());

  BOOLEAN Refused = FALSE;
  AppendToLogFile(Narrow.Get(), Length, &Refused);
  // A stick that refuses its log file is not tried again: the run goes on without the log.
  if (Refused) {
    gDebugMode = FALSE;
  }
}

VOID TraceAllocate(const CHAR16 *Owner, const VOID *Address) {
  DEBUG_LOG(u"Allocate: %s %x\n", Owner, (UINTN)Address);
}

VOID TraceFree(const CHAR16 *Owner, const VOID *Address) {
  DEBUG_LOG(u"Free: %s %x\n", Owner, (UINTN)Address);
}
