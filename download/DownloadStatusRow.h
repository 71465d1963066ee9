// Row 3 of the status dialog while the body of a download arrives, outside debug mode (debug
// mode keeps the host there): the figures of download/DownloadStatusText.h, redrawn whenever
// the clock's second has changed. It reads no clock of its own: the download's waits hand it
// the readings they make anyway, so between two redraws it costs one comparison a turn.
//
// The rate is that of the last DOWNLOAD_RATE_WINDOW_SECONDS seconds, measured between the
// readings at which the second changed, so that it follows a slowing or stalled server; it
// is first shown at the second such reading.
#pragma once
#include "download/DownloadFileData.h"

#define DOWNLOAD_RATE_WINDOW_SECONDS 5

typedef struct {
  INT64 Seconds;      // of the reading, since 1970
  UINT64 Downloaded;  // the record's bytes at that reading
} DOWNLOAD_RATE_SAMPLE;

typedef struct {
  CONST DOWNLOAD_FILE_DATA *Record;  // NULL while the row is not shown
  BOOLEAN HaveSecond;
  UINT8 LastSecond;  // of the last reading seen
  DOWNLOAD_RATE_SAMPLE Samples[DOWNLOAD_RATE_WINDOW_SECONDS + 1];  // oldest first
  UINTN SampleCount;
  BOOLEAN Drawn;
} DOWNLOAD_STATUS_ROW;

// The body of Record has begun: the row is blanked and follows the body from the next change
// of the clock's second. Nothing in debug mode.
VOID DownloadStatusRowStart(DOWNLOAD_STATUS_ROW *Row, CONST DOWNLOAD_FILE_DATA *Record);
// A clock reading of a wait: when its second is not that of the last one, the row is redrawn.
VOID DownloadStatusRowClock(DOWNLOAD_STATUS_ROW *Row, CONST EFI_TIME *Now);
// The download is complete: a row that was shown gives the whole size, without rate and time
// left that no longer apply.
VOID DownloadStatusRowEnd(DOWNLOAD_STATUS_ROW *Row);
