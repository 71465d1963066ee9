/*
 * Copies the text into a writable buffer, because DrawDialogSmallThreeRows zeroes what it is
 * given.
 */
#include "ui/StatusRow.h"

#include "platform/kit/String.h"

VOID ShowStatusText(const CHAR16 *Text, UINTN Row) {
  CHAR16 StatusText[STATUS_LINE_CHARACTERS] = {};
  StrnCpyS(StatusText, STATUS_LINE_CHARACTERS, Text, STATUS_LINE_CHARACTERS);
  DrawDialogSmallThreeRows(StatusText, Row);
}
