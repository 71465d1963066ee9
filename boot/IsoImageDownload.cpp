#include "boot/IsoImageDownload.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "boot/DownloadFailureScreen.h"
#include "boot/IsoRecords.h"
#include "download/FileDownloader.h"
#include "platform/Firmware.h"
#include "ui/Dialog.h"
#include "ui/StatusRow.h"

namespace {

constexpr UINTN kAutomaticRetries = 5;

// What follows a failed attempt while automatic retries are left.
struct AUTO_RETRY {
  UINT32 FailureCode;
  BOOLEAN Automatic;     // FALSE: the failure screen at once
  BOOLEAN FromByteZero;  // else resumed when some of the image arrived
  UINTN PauseMicroseconds;
  const CHAR16 *LogLine;  // takes the retries left before this one
  const CHAR16 *RowText;  // row 3 until the next attempt shows its own; takes the same count
};

// A server that refuses the range gets the whole image asked for again, without a pause; the
// user's cancel is never overridden.
constexpr AUTO_RETRY kAutoRetries[] = {
    {NETWORK_HTTP_RANGE_ERROR, TRUE, TRUE, 0,
     u"DEBUG: RunISOBootSequence2(): NETWORK_HTTP_RANGE_ERROR auto-retry %d remaining\n",
     u"Resume refused by the server, starting over (retries left: %d)"},
    {NETWORK_USER_CANCELED_ERROR, FALSE, FALSE, 0, NULL, NULL},
};
constexpr AUTO_RETRY kRetryAfterOtherFailures = {0, TRUE, FALSE, 2000000,
                                                 u"DEBUG: RunISOBootSequence2(): EFI_ERROR auto-retry %d remaining\n",
                                                 u"Connection lost or refused, retrying in 2 s (retries left: %d)"};

const AUTO_RETRY *AutoRetryAfter(UINT32 FailureCode) {
  for (const AUTO_RETRY &Retry : kAutoRetries) {
    if (Retry.FailureCode == FailureCode) {
      return &Retry;
    }
  }
  return &kRetryAfterOtherFailures;
}

VOID LogFailedAttempt(CONST CHAR16 *Filename) {
  if (!gDebugMode) {
    return;
  }
  DebugLogPrint(u"DEBUG: RunISOBootSequence2(): ERROR: HTTP Download Failed for %s\n", Filename);
  EFI_TIME Now = {};
  if (!EFI_ERROR(gRT->GetTime(&Now, NULL))) {
    DebugLogPrint(u"DEBUG: Download Failed at %d:%d:%d\n", Now.Hour, Now.Minute, Now.Second);
  }
}

// Outside debug mode only: there row 3 is the host's, and the log tells of every retry.
VOID ShowAutomaticRetry(const AUTO_RETRY *Retry, UINTN RetriesLeft) {
  if (!gDebugMode) {
    ShowStatusFormatted(3, Retry->RowText, (UINT32)RetriesLeft);
  }
}

BOOLEAN NeedsNetwork(UINT32 FailureCode) {
  return FailureCode == NETWORK_DRIVER_ERROR || FailureCode == NETWORK_REQUEST_TIMEOUT_ERROR;
}

}  // namespace

ISO_IMAGE_FETCH FetchIsoImage(CONST CHAR16 *Filename, DOWNLOAD_FILE_DATA **IsoImageFile, UINT32 *FailureCode,
                              UINT32 *HttpStatus, EFI_STATUS *Status) {
  DEBUG_LOG(u"Download %s and copy to created Ramdisk\n", Filename);
  *Status = TakeIsoRecord(&gIsoImageFileOwner, Filename, DOWNLOAD_FILE_TYPE_ISO_IMAGE, IsoImageFile);
  if (EFI_ERROR(*Status)) {
    return IsoImageGivenUp;
  }
  DOWNLOAD_FILE_DATA *Image = *IsoImageFile;
  // Its signature check then finds the image hashed already.
  Image->HashWhileStoring = TRUE;
  if (Image->DownloadCompleted) {
    return IsoImageWhole;
  }

  UINTN AutoRetryCount = kAutomaticRetries;
  BOOLEAN Resume = Image->Downloaded != 0;
  for (;;) {
    ShowStatusText(u"In Progress..", 1);
    // A download in parts spends these on its parts cut short; what it leaves is this loop's.
    Image->PartRetries = AutoRetryCount;
    *Status = FileDownloader(Image, Resume, FailureCode, HttpStatus);
    AutoRetryCount = Image->PartRetries;
    if (!EFI_ERROR(*Status)) {
      return IsoImageWhole;
    }
    LogFailedAttempt(Filename);

    const AUTO_RETRY *Retry = AutoRetryAfter(*FailureCode);
    if (Retry->Automatic && AutoRetryCount > 0) {
      DEBUG_LOG(Retry->LogLine, AutoRetryCount);
      ShowAutomaticRetry(Retry, AutoRetryCount);
      Resume = !Retry->FromByteZero && Image->Downloaded != 0;
      AutoRetryCount--;
      if (Retry->PauseMicroseconds != 0) {
        gBS->Stall(Retry->PauseMicroseconds);
      }
      continue;
    }

    if (!RetryAfterDownloadFailure(*HttpStatus, 1)) {
      return IsoImageGivenUp;
    }
    DrawDialogFrameThree();
    if (NeedsNetwork(*FailureCode)) {
      return IsoImageNeedsNetwork;
    }
    AutoRetryCount = kAutomaticRetries;
    if (Image->Downloaded != 0) {
      Resume = TRUE;
    }
  }
}
