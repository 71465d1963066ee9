#include "boot/ApplicationDownload.h"

#include "app/DebugLog.h"
#include "download/FileDownloader.h"
#include "download/HttpStatusText.h"
#include "ui/KeyPrompts.h"
#include "ui/StatusRow.h"

namespace {

VOID ShowDownloadFailure(UINT32 HttpStatus) {
  ShowStatusFormatted(1, u"%ls", GetHttpStatusText(HttpStatus));
  ShowStatusText(u"Download canceled or failed, please check your network", 1);
  ShowStatusText(u"If not recoverable, please restart your PC", 2);
  ShowStatusText(u"Press [R] to retry, [Esc] to go back menu.", 3);
}

}  // namespace

EFI_STATUS DownloadApplication(DOWNLOAD_FILE_DATA *ExecutableFile, UINT32 *FailureCode, UINT32 *HttpStatus) {
  for (;;) {
    ShowStatusText(u"In Progress.", 1);
    DEBUG_LOG(u"DEBUG: RunEFISequence2(): Download %s and boot to the file\n", ExecutableFile->Filename);
    // Never resumed: every attempt starts from byte 0.
    EFI_STATUS Status = FileDownloader(ExecutableFile, FALSE, FailureCode, HttpStatus);
    if (!EFI_ERROR(Status)) {
      return Status;
    }
    ShowDownloadFailure(*HttpStatus);
    if (!WaitForRetryKey()) {
      return Status;
    }
  }
}
