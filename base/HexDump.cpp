#include "base/DebugLog.h"

namespace {

// The longest buffer dumped, that of a valid signature: each cell opens, appends to and closes
// the log file, so a dump of an oversized file would stall the run for minutes.
constexpr UINTN kMostDumpedBytes = 256;

}  // namespace

VOID DebugLogHexDump(const CHAR16 *Title, const VOID *Data, UINTN Length) {
  if (!gDebugMode) {
    return;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  UINTN LeftOut = Length > kMostDumpedBytes ? Length - kMostDumpedBytes : 0;
  Length -= LeftOut;
  DebugLogPrint(u"%s", Title);
  for (UINTN Row = 0; Row < Length; Row += 16) {
    for (UINTN Column = 0; Column < 16; Column++) {
      if (Row + Column + 1 > Length) {
        DebugLogPrint(u"   ");
      } else {
        DebugLogPrint(u" %02x", Bytes[Row + Column]);
      }
    }
    DebugLogPrint(u"\n");
  }
  if (LeftOut != 0) {
    DebugLogPrint(u" ... %lu bytes left out\n", (UINT64)LeftOut);
  }
  DebugLogPrint(u"\n");
}
