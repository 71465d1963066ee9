// A status row of the dialog written from a fixed text or a format, each through a line buffer
// of its own, as the flows report their steps.
#pragma once
#include "base/Fprint.h"
#include "ui/Dialog.h"

// Text, at most STATUS_LINE_CHARACTERS - 1 characters of it, on status row Row.
VOID ShowStatusText(const CHAR16 *Text, UINTN Row);

template <typename... Arguments>
VOID ShowStatusFormatted(UINTN Row, const CHAR16 *Format, Arguments... Values) {
  CHAR16 StatusText[STATUS_LINE_CHARACTERS] = {};
  Char16Fprint(StatusText, Format, Values...);
  DrawDialogSmallThreeRows(StatusText, Row);
}
