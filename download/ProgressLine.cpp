/*
 * Fills the shared bar before formatting it, so the cells drawn on the row already match the
 * percentage printed beside them.
 */
#include "download/ProgressLine.h"

#include "base/Fprint.h"
#include "download/ProgressBar.h"
#include "ui/Dialog.h"

VOID ShowDownloadProgress(UINTN Percent) {
  CHAR16 Line[STATUS_LINE_CHARACTERS] = {};
  ProgressBarFill(Percent);
  if (ProgressBar != NULL) {
    Char16Fprint(Line, u"%s %2d%%", ProgressBar, (UINT32)Percent);
  } else {
    Char16Fprint(Line, u"%2d%%", (UINT32)Percent);
  }
  DrawDialogSmallThreeRows(Line, 2);
}
