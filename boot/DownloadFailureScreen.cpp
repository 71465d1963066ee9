/*
 * Puts the reason for a failed download and the choices on the status rows, then waits for the key
 * that decides.
 */
#include "boot/DownloadFailureScreen.h"

#include "download/HttpStatusText.h"
#include "ui/KeyPrompts.h"
#include "ui/StatusRow.h"

BOOLEAN RetryAfterDownloadFailure(UINT32 HttpStatus, UINTN StatusRow) {
  // A StatusRow from 1 to 3 is overwritten by the fixed texts that follow.
  ShowStatusFormatted(StatusRow, u"%ls", GetHttpStatusText(HttpStatus));
  ShowStatusText(u"Download canceled or failed, please check your network", 1);
  ShowStatusText(u"If not recoverable, please restart your PC", 2);
  ShowStatusText(u"Press [R] to retry, [Esc] to go back menu.", 3);
  return WaitForRetryKey();
}
