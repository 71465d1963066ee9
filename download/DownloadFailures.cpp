/*
 * Turns a failed HTTP call into what the caller reports: a failure code, log lines and, for
 * response calls, the HTTP status. Each function hands Status back unchanged, so a caller can
 * return it directly. The connection is not closed here; that stays with the caller.
 */
#include "download/DownloadFailures.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"

// Status alone picks the code; TokenStatus is only logged. When the call was accepted and its
// token failed later, the token's status must therefore be passed as Status too, as
// AskFirstResponse does.
EFI_STATUS FailRequest(EFI_STATUS Status, EFI_STATUS TokenStatus, UINT32 *FailureCode) {
  DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Making Http request Failed. Status = %d Request Token Status = %d\n",
            Status, TokenStatus);
  *FailureCode = (Status == EFI_NOT_FOUND || Status == EFI_NO_MAPPING) ? NETWORK_HOST_NOT_FOUND_ERROR
                 : Status == EFI_TIMEOUT                               ? NETWORK_REQUEST_TIMEOUT_ERROR
                                                                       : NETWORK_DOWNLOAD_ERROR;
  return Status;
}

// PrepareFirstResponse presets the status to 0, so a failure before any answer reports 0 rather
// than the status of an earlier answer.
EFI_STATUS FailFirstResponse(DOWNLOAD_CONNECTION *Connection, EFI_STATUS Status, BOOLEAN Signaled,
                             UINT32 *FailureCode, UINT32 *HttpStatus) {
  EFI_HTTP_TOKEN *Token = &Connection->ResponseToken;
  DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Response() call failed. Status = %d Response Token Status = %d\n",
            Status, Token->Status);
  if (Signaled) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Response() call failed. Signaled.\n");
  }
  *FailureCode = NETWORK_DOWNLOAD_ERROR;
  *HttpStatus = Token->Message == NULL ? HTTP_STATUS_UNSUPPORTED_STATUS : AnswerStatus(Token->Message);
  // The firmware fails the call itself for an error answer (EFI_HTTP_ERROR, the status in the
  // response data); a refused range must still read as one, so that a resume starts over.
  if (*HttpStatus == HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED) {
    *FailureCode = NETWORK_HTTP_RANGE_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Response() with HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED\n");
  }
  return Status;
}

EFI_STATUS FailLaterResponse(DOWNLOAD_CONNECTION *Connection, DOWNLOAD_FILE_DATA *Record, EFI_STATUS Status,
                             UINT32 *FailureCode, UINT32 *HttpStatus) {
  *FailureCode = NETWORK_DOWNLOAD_ERROR;
  DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Http Response Failed. Status[%d] Downloaded[%ld]\n", Status,
            (UINT64)Record->Downloaded);
  CONST EFI_HTTP_MESSAGE *Message = Connection->ResponseToken.Message;
  if (Message == NULL) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Condition 3 Detected : ResponseToken->Message is NULL\n");
  } else if (Message->Body != NULL && Message->BodyLength != 0) {
    // PrepareLaterResponse sets Response to NULL and offers the whole buffer, so a call that fails
    // with the message untouched lands in the NULL branch: EFI_NOT_STARTED gives the driver code,
    // another status the time-out code.
    if (Message->Data.Response != NULL) {
      *HttpStatus = Message->Data.Response->StatusCode;
      DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: EFI_HTTP_STATUS_CODE Previous StatusCode[%d]\n", *HttpStatus);
    } else {
      DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Condition 4 Detected: EFI_HTTP_RESPONSE_DATA is NULL[%x] Previous "
                u"StatusCode[%x]\n",
                (UINTN)Message->Data.Response, *HttpStatus);
      *HttpStatus = HTTP_STATUS_UNSUPPORTED_STATUS;
      *FailureCode = Status == EFI_NOT_STARTED ? NETWORK_DRIVER_ERROR : NETWORK_TIMEOUT_ERROR;
      Connection->Child.ConnectionGone = Status == EFI_NOT_STARTED;
    }
  }
  // Downloaded and the buffer are kept, so the bytes received so far can still serve a resume.
  Record->DownloadCompleted = FALSE;
  DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Cancelling HttpRequest Status\n");
  return Status;
}
