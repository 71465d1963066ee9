/*
 * Carries out the screen, log and record bookkeeping of a download from start to completion. The
 * start notes the time and draws an empty bar, each stored piece raises Downloaded, and the
 * percentage is worked out from that count. Session->Percent remembers the last percentage noted,
 * which limits redraws, and completion uses the noted start time for the elapsed time.
 */
#include "download/DownloadSession.h"

#include "base/DebugLog.h"
#include "base/Fprint.h"
#include "download/DownloadTimeLines.h"
#include "download/HttpStatusText.h"
#include "download/ProgressBar.h"
#include "download/ProgressLine.h"
#include "platform/kit/Memory.h"
#include "ui/Dialog.h"

DOWNLOAD_SESSION::~DOWNLOAD_SESSION() {
  CleanUpProgressBar();
  CloseDownloadConnection(&Connection);
}

VOID ShowDownloadStart(DOWNLOAD_SESSION *Session, CONST DOWNLOAD_FILE_DATA *Record, CONST CHAR16 *BootUrl) {
  Session->HaveStartTime = ShowDownloadStartLine(&Session->StartTime);
  if (gDebugMode) {
    CHAR16 Line[STATUS_LINE_CHARACTERS] = {};
    Char16Fprint(Line, u"%a\n", Record->Host);
    DrawDialogSmallThreeRows(Line, 3);
    DebugLogPrint(u"DEBUG: Download Started %d:%d:%d from %s\n", (UINT32)Session->StartTime.Hour,
                  (UINT32)Session->StartTime.Minute, (UINT32)Session->StartTime.Second, BootUrl);
  }
  ProgressBarInit();
  ShowDownloadProgress(0);
}

VOID StoreDownloadPiece(DOWNLOAD_FILE_DATA *Record, UINTN Offset, CONST UINT8 *Bytes, UINTN Length) {
  Record->Verified = FALSE;  // the bytes a check passed over are not those any more
  // Offset is separate from Downloaded because pieces of several parts arrive out of file order:
  // Downloaded is a total, not a write position.
  CopyMem(static_cast<UINT8 *>(Record->FileBuffer) + Offset, Bytes, Length);
  Record->Downloaded += Length;
}

UINTN DownloadPercent(CONST DOWNLOAD_FILE_DATA *Record) {
  // The product is widened first, since a 32-bit UINTN would overflow beyond about 42.9 million
  // bytes. The division rounds down, so 199 of 200 bytes give 99.
  return Record->ContentLength == 0 ? 0 : (UINTN)((UINT64)Record->Downloaded * 100 / Record->ContentLength);
}

VOID ShowChangedPercent(DOWNLOAD_SESSION *Session, CONST DOWNLOAD_FILE_DATA *Record) {
  UINTN Percent = DownloadPercent(Record);
  // Percent begins at 0 and the start has drawn 0, so nothing is redrawn until a full percent is
  // reached.
  if (Percent != Session->Percent) {
    Session->Percent = Percent;
    ShowDownloadProgress(Percent);
  }
}

VOID LogProgress(CONST DOWNLOAD_FILE_DATA *Record, UINTN Percent) {
  DEBUG_LOG(u"DEBUG: FileDownloader(): Downloaded %ld ContentLength %ld Percentage %d %%\n", (UINT64)Record->Downloaded,
            (UINT64)Record->ContentLength, (UINT32)Percent);
}

VOID CompleteDownload(DOWNLOAD_SESSION *Session, DOWNLOAD_FILE_DATA *Record, UINT32 HttpStatus) {
  // This draws the percentage last noted, not a fresh one, so ShowChangedPercent must have run
  // after the final piece for the bar to end at 100.
  ShowDownloadProgress(Session->Percent);
  // Ending the row also detaches it from the record, so later clock calls no longer draw over it.
  DownloadStatusRowEnd(&Session->StatusRow);
  Record->DownloadCompleted = TRUE;
  EFI_TIME EndTime = {};
  BOOLEAN HaveEndTime = ShowDownloadCompletedLine(&EndTime);
  DEBUG_LOG(u"DEBUG: FileDownloader(): Download Completed at %d:%d:%d\n", (UINT32)EndTime.Hour,
            (UINT32)EndTime.Minute, (UINT32)EndTime.Second);
  DEBUG_LOG(u"DEBUG: FileDownloader(): Content[%ld] Last StatusCode[%d][%ls] RoundTrips[%d]\n",
            (UINT64)Record->Downloaded, HttpStatus, GetHttpStatusText(HttpStatus), (UINT32)Session->RoundTrips);
  // A clock reading that failed is passed as NULL, so that a zeroed time is not taken for a real
  // one.
  LogDownloadElapsedTime(Session->HaveStartTime ? &Session->StartTime : NULL, HaveEndTime ? &EndTime : NULL);
}
