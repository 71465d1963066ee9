/*
 * Logs a title and then the bytes in hex, 16 to a row, when debug mode is on.
 */
#include "app/DebugLog.h"

VOID DebugLogHexDump(const CHAR16 *Title, const VOID *Data, UINTN Length) {
  if (!gDebugMode) {
    return;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  DebugLogPrint(u"%s", Title);
  for (UINTN Row = 0; Row < Length; Row += 16) {
    for (UINTN Column = 0; Column < 16; Column++) {
      // Past the last byte, three blanks match the width of one printed value: with 20 bytes, the
      // second row has 4 values and 12 blanks.
      if (Row + Column + 1 > Length) {
        DebugLogPrint(u"   ");
      } else {
        DebugLogPrint(u" %02x", Bytes[Row + Column]);
      }
    }
    DebugLogPrint(u"\n");
  }
  DebugLogPrint(u"\n");
}
