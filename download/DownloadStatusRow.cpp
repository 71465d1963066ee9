/*
 * Shows the bytes so far and the download rate on row 3, refreshed when the clock's second
 * changes. The start binds the row to a record, clock calls collect samples and redraw from them,
 * and the end draws closing figures and unbinds it. A NULL Record marks the row as inactive, which
 * is also how debug mode keeps it silent.
 */
#include "download/DownloadStatusRow.h"

#include "base/DebugLog.h"
#include "download/DownloadStatusText.h"
#include "download/DownloadTimeLines.h"
#include "platform/kit/Memory.h"
#include "ui/Dialog.h"
#include "ui/StatusRow.h"

namespace {

VOID DropOldestSample(DOWNLOAD_STATUS_ROW *Row) {
  // The two ranges overlap, which CopyMem allows. At least one sample must be present, or the
  // count would go below zero.
  CopyMem(&Row->Samples[0], &Row->Samples[1], (Row->SampleCount - 1) * sizeof(Row->Samples[0]));
  Row->SampleCount--;
}

// Keeps the samples of the last window seconds; a clock that went back starts them afresh.
VOID AddSample(DOWNLOAD_STATUS_ROW *Row, INT64 Seconds) {
  // An equal time also clears the samples, so the kept times strictly increase and the rate's
  // divisor is never zero.
  if (Row->SampleCount > 0 && Seconds <= Row->Samples[Row->SampleCount - 1].Seconds) {
    Row->SampleCount = 0;
  }
  if (Row->SampleCount == ARRAY_SIZE(Row->Samples)) {
    DropOldestSample(Row);
  }
  Row->Samples[Row->SampleCount] = {Seconds, Row->Record->Downloaded};
  Row->SampleCount++;
  // A sample exactly as old as the window stays, and the newest is kept whatever its age.
  while (Row->SampleCount > 1 && Row->Samples[0].Seconds < Seconds - DOWNLOAD_RATE_WINDOW_SECONDS) {
    DropOldestSample(Row);
  }
}

VOID DrawFigures(DOWNLOAD_STATUS_ROW *Row, CONST DOWNLOAD_STATUS_FIGURES *Figures) {
  CHAR16 Line[STATUS_LINE_CHARACTERS] = {};
  FormatDownloadStatus(Line, Figures);
  DrawDialogSmallThreeRows(Line, 3);
  Row->Drawn = TRUE;
}

VOID DrawSamples(DOWNLOAD_STATUS_ROW *Row) {
  DOWNLOAD_STATUS_FIGURES Figures = {Row->Record->Downloaded, Row->Record->ContentLength, FALSE, 0};
  if (Row->SampleCount >= 2) {
    CONST DOWNLOAD_RATE_SAMPLE *Oldest = &Row->Samples[0];
    CONST DOWNLOAD_RATE_SAMPLE *Newest = &Row->Samples[Row->SampleCount - 1];
    // A count that fell between samples would wrap around in unsigned subtraction, so it counts as
    // no bytes.
    UINT64 Bytes = Newest->Downloaded > Oldest->Downloaded ? Newest->Downloaded - Oldest->Downloaded : 0;
    Figures.HaveRate = TRUE;
    // For example, 3,000,000 bytes between samples 3 seconds apart give 1,000,000 bytes per
    // second.
    Figures.BytesPerSecond = Bytes / (UINT64)(Newest->Seconds - Oldest->Seconds);
  }
  DrawFigures(Row, &Figures);
}

}  // namespace

VOID DownloadStatusRowStart(DOWNLOAD_STATUS_ROW *Row, CONST DOWNLOAD_FILE_DATA *Record) {
  *Row = {};
  if (gDebugMode) {
    return;
  }
  Row->Record = Record;
  // What an earlier attempt left there (a retry notice, a prompt) no longer holds.
  ShowStatusText(u"", 3);
}

VOID DownloadStatusRowClock(DOWNLOAD_STATUS_ROW *Row, CONST EFI_TIME *Now) {
  if (Row->Record == NULL || (Row->HaveSecond && Now->Second == Row->LastSecond)) {
    return;
  }
  // The first call merely notes the second, which may be partly over; sampling begins at the next
  // change.
  BOOLEAN SecondChanged = Row->HaveSecond;
  Row->HaveSecond = TRUE;
  Row->LastSecond = Now->Second;
  if (SecondChanged) {
    AddSample(Row, SecondsSinceEpoch(Now));
    DrawSamples(Row);
  }
}

VOID DownloadStatusRowEnd(DOWNLOAD_STATUS_ROW *Row) {
  // A download that ended before a line was drawn leaves the row blank; otherwise the last line
  // gives the final size without a rate.
  if (Row->Record != NULL && Row->Drawn) {
    DOWNLOAD_STATUS_FIGURES Figures = {Row->Record->Downloaded, Row->Record->ContentLength, FALSE, 0};
    DrawFigures(Row, &Figures);
  }
  Row->Record = NULL;
}
