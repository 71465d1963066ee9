/*
 * Draws box rows from positioned single characters, placing the right edge by Width and not by
 * where the inside ended.
 */
#include "ui/FrameRows.h"

#include "ui/ConsoleOutput.h"

VOID DrawBorderRow(UINTN Column, UINTN Row, UINTN Width, CHAR16 Left, CHAR16 Fill, CHAR16 Right) {
  PrintCharAt(Column, Row, Left);
  // Width 66 fills offsets 1 to 64; adding to Offset avoids the wrap of Width - 1 at 0.
  for (UINTN Offset = 1; Offset + 1 < Width; Offset++) {
    PrintCharAt(Column + Offset, Row, Fill);
  }
  PrintCharAt(Column + Width - 1, Row, Right);
}

VOID DrawInnerRow(UINTN Column, UINTN Row, UINTN Width, CHAR16 Side, CONST CHAR16 *Blank) {
  PrintCharAt(Column, Row, Side);
  PrintStringAt(Column + 1, Row, Blank);
  PrintCharAt(Column + Width - 1, Row, Side);
}
