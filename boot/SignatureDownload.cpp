/*
 * Fetches the signature file into its registry record, asking the user after each failed attempt;
 * there are no automatic retries here.
 */
#include "boot/SignatureDownload.h"

#include "base/DebugLog.h"
#include "boot/DownloadFailureScreen.h"
#include "boot/IsoRecords.h"
#include "download/FileDownloader.h"
#include "ui/StatusRow.h"

BOOLEAN FetchSignatureFile(CONST CHAR16 *Filename, DOWNLOAD_FILE_DATA **SignatureFile, UINT32 *FailureCode,
                           UINT32 *HttpStatus, EFI_STATUS *Status) {
  *Status = TakeIsoRecord(&gSignatureFileOwner, Filename, DOWNLOAD_FILE_TYPE_SIGNATURE, SignatureFile);
  if (EFI_ERROR(*Status)) {
    return FALSE;
  }
  DOWNLOAD_FILE_DATA *Signature = *SignatureFile;
  // True when the run comes through again after a network reset during the image download: the
  // signature from the first pass is kept.
  if (Signature->DownloadCompleted) {
    return TRUE;
  }
  for (;;) {
    ShowStatusText(u"In Progress.", 1);
    *Status = FileDownloader(Signature, FALSE, FailureCode, HttpStatus);
    if (!EFI_ERROR(*Status)) {
      if (gDebugMode) {
        DebugLogHexDump(u"DEBUG: RunISOBootSequence2(): SUCCESS. RSIG File Contents:\n", Signature->FileBuffer,
                        Signature->ContentLength);
      }
      return TRUE;
    }
    DEBUG_LOG(u"DEBUG: RunISOBootSequence2(): ERROR: HTTP Download Failed for %s\n", Filename);
    // On giving up, *Status still holds the last download's error, which becomes the result of the
    // run.
    if (!RetryAfterDownloadFailure(*HttpStatus, 2)) {
      return FALSE;
    }
  }
}
