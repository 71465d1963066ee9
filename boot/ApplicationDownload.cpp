/*
 * Alternates the download with the failure screen, so control leaves only on a success or, once
 * the user declines a retry, with the last attempt's error.
 */
#include "boot/ApplicationDownload.h"

#include "base/DebugLog.h"
#include "boot/DownloadFailureScreen.h"
#include "download/FileDownloader.h"
#include "ui/StatusRow.h"

EFI_STATUS DownloadApplication(DOWNLOAD_FILE_DATA *ExecutableFile, UINT32 *FailureCode, UINT32 *HttpStatus) {
  for (;;) {
    // Set on each pass, because the failure screen wrote its advice over row 1.
    ShowStatusText(u"In Progress.", 1);
    DEBUG_LOG(u"DEBUG: RunEFISequence2(): Download %s and boot to the file\n", ExecutableFile->Filename);
    // Never resumed: every attempt starts from byte 0.
    EFI_STATUS Status = FileDownloader(ExecutableFile, FALSE, FailureCode, HttpStatus);
    if (!EFI_ERROR(Status)) {
      return Status;
    }
    if (!RetryAfterDownloadFailure(*HttpStatus, 1)) {
      return Status;
    }
  }
}
