#include "download/FileDownloader.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "base/Fprint.h"
#include "base/TracedPool.h"
#include "download/AnswerRange.h"
#include "download/DownloadInterface.h"
#include "download/DownloadRequest.h"
#include "download/DownloadStatusRow.h"
#include "download/DownloadTimeLines.h"
#include "download/DownloadWait.h"
#include "download/HttpChild.h"
#include "download/HttpStatusText.h"
#include "download/HttpTokenNotify.h"
#include "download/ProgressBar.h"
#include "download/ProgressLine.h"
#include "download/ResponseHeaders.h"
#include "download/RunningHash.h"
#include "platform/Firmware.h"
#include "platform/kit/Memory.h"
#include "ui/Dialog.h"

namespace {

constexpr UINTN RECEIVE_BUFFER_SIZE = 1048576;
constexpr const CHAR16 *RECEIVE_BUFFER_OWNER = u"FileDownloader() Buffer";
// The allocation's trace line has two blanks before the address.
constexpr const CHAR16 *FILE_BUFFER_ALLOCATION = u"FileDownloader() DownloadFileData->FileBuffer ";
constexpr const CHAR16 *FILE_BUFFER_OWNER = u"FileDownloader() DownloadFileData->FileBuffer";

// What one call holds; given back in this order on every way out, the receive buffer last.
class DOWNLOAD_SESSION {
 public:
  DOWNLOAD_SESSION() = default;
  DOWNLOAD_SESSION(const DOWNLOAD_SESSION &) = delete;
  DOWNLOAD_SESSION &operator=(const DOWNLOAD_SESSION &) = delete;
  ~DOWNLOAD_SESSION() {
    CleanUpProgressBar();
    CloseHttpChild(&Child, &ResponseToken);
    FreeResponseHeaders(&ResponseMessage);
    CloseTokenEvent(&RequestToken);
    CloseTokenEvent(&ResponseToken);
  }

  HTTP_CHILD Child = {};
  TracedPool<UINT8> ReceiveBuffer{TracedAs(RECEIVE_BUFFER_OWNER)};
  DOWNLOAD_REQUEST Request = {};
  EFI_HTTP_TOKEN RequestToken = {};
  EFI_HTTP_RESPONSE_DATA ResponseData = {};
  EFI_HTTP_MESSAGE ResponseMessage = {};
  EFI_HTTP_TOKEN ResponseToken = {};
  EFI_TIME StartTime = {};
  BOOLEAN HaveStartTime = FALSE;
  UINTN Percent = 0;
  DOWNLOAD_STATUS_ROW StatusRow = {};
  UINTN RoundTrips = 0;
  // Bytes of the receive buffer written since it was last all zero.
  UINTN ReceiveBufferUsed = 0;

 private:
  static VOID CloseTokenEvent(EFI_HTTP_TOKEN *Token) {
    if (Token->Event != NULL) {
      gBS->CloseEvent(Token->Event);
    }
  }
};

EFI_STATUS PollHttp(VOID *Context) {
  EFI_HTTP_PROTOCOL *Http = static_cast<EFI_HTTP_PROTOCOL *>(Context);
  return Http->Poll(Http);
}

UINTN DownloadPercent(CONST DOWNLOAD_FILE_DATA *Record) {
  return Record->ContentLength == 0 ? 0 : (UINTN)((UINT64)Record->Downloaded * 100 / Record->ContentLength);
}

// The status of the last answer seen, 0 when the message carries none.
UINT32 AnswerStatus(CONST EFI_HTTP_MESSAGE *Message) {
  return Message->Data.Response == NULL ? HTTP_STATUS_UNSUPPORTED_STATUS : Message->Data.Response->StatusCode;
}

EFI_STATUS FailRequest(EFI_STATUS Status, EFI_STATUS TokenStatus, UINT32 *FailureCode) {
  DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Making Http request Failed. Status = %d Request Token Status = %d\n",
            Status, TokenStatus);
  *FailureCode = (Status == EFI_NOT_FOUND || Status == EFI_NO_MAPPING) ? NETWORK_HOST_NOT_FOUND_ERROR
                 : Status == EFI_TIMEOUT                               ? NETWORK_REQUEST_TIMEOUT_ERROR
                                                                       : NETWORK_DOWNLOAD_ERROR;
  return Status;
}

// Row 1 with the start time, in debug mode the host on row 3, then the empty bar on row 2.
VOID ShowDownloadStart(DOWNLOAD_SESSION &S, CONST DOWNLOAD_FILE_DATA *Record) {
  S.HaveStartTime = ShowDownloadStartLine(&S.StartTime);
  if (gDebugMode) {
    CHAR16 Line[STATUS_LINE_CHARACTERS] = {};
    Char16Fprint(Line, u"%a\n", Record->Host);
    DrawDialogSmallThreeRows(Line, 3);
    DebugLogPrint(u"DEBUG: Download Started %d:%d:%d from %s\n", (UINT32)S.StartTime.Hour,
                  (UINT32)S.StartTime.Minute, (UINT32)S.StartTime.Second, S.Request.BootUrl);
  }
  ProgressBarInit();
  ShowDownloadProgress(0);
  if (gDebugMode) {
    LogRequestHeaders(&S.Request);
  }
}

EFI_STATUS CreateTokenEvent(EFI_HTTP_TOKEN *Token, EFI_EVENT_NOTIFY Notify, EFI_HTTP_MESSAGE *Message) {
  Token->Status = EFI_SUCCESS;
  Token->Message = Message;
  return gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, NULL, &Token->Event);
}

EFI_STATUS SendRequest(DOWNLOAD_SESSION &S, UINT32 *FailureCode) {
  EFI_HTTP_PROTOCOL *Http = S.Child.Http;
  EFI_STATUS Status = Http->Request(Http, &S.RequestToken);
  if (EFI_ERROR(Status)) {
    return FailRequest(Status, S.RequestToken.Status, FailureCode);
  }
  DOWNLOAD_WAIT_OUTCOME Outcome = DownloadWaitDone;
  Status = DownloadWait(DownloadWaitRequest, &gHttpRequestDone, PollHttp, Http, &Outcome);
  if (EFI_ERROR(Status)) {
    *FailureCode = NETWORK_GENERIC_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: GetTime Failed #1\n");
    return Status;
  }
  if (Outcome == DownloadWaitTimedOut) {
    EFI_STATUS CancelStatus = Http->Cancel(Http, &S.RequestToken);
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Request() timeout and canceled. Status = %d\n", CancelStatus);
    *FailureCode = NETWORK_TIMEOUT_ERROR;
    return EFI_ABORTED;
  }
  // A request that could not be sent after all (the connection or its TLS handshake failed)
  // completes its token with the error.
  if (EFI_ERROR(S.RequestToken.Status)) {
    return FailRequest(S.RequestToken.Status, S.RequestToken.Status, FailureCode);
  }
  return EFI_SUCCESS;
}

EFI_STATUS FailFirstResponse(DOWNLOAD_SESSION &S, EFI_STATUS Status, UINT32 *FailureCode, UINT32 *HttpStatus) {
  DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Response() call failed. Status = %d Response Token Status = %d\n",
            Status, S.ResponseToken.Status);
  if (gHttpResponseDone) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Response() call failed. Signaled.\n");
  }
  *FailureCode = NETWORK_DOWNLOAD_ERROR;
  *HttpStatus = S.ResponseToken.Message == NULL ? HTTP_STATUS_UNSUPPORTED_STATUS : AnswerStatus(S.ResponseToken.Message);
  // The firmware fails the call itself for an error answer (EFI_HTTP_ERROR, the status in the
  // response data); a refused range must still read as one, so that a resume starts over.
  if (*HttpStatus == HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED) {
    *FailureCode = NETWORK_HTTP_RANGE_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Response() with HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED\n");
  }
  return Status;
}

EFI_STATUS ReceiveFirstResponse(DOWNLOAD_SESSION &S, UINT32 *FailureCode, UINT32 *HttpStatus) {
  EFI_HTTP_PROTOCOL *Http = S.Child.Http;
  S.ResponseData.StatusCode = HTTP_STATUS_UNSUPPORTED_STATUS;
  S.ResponseMessage.Data.Response = &S.ResponseData;
  S.ResponseMessage.HeaderCount = 0;
  S.ResponseMessage.Headers = NULL;
  S.ResponseMessage.BodyLength = RECEIVE_BUFFER_SIZE;
  S.ResponseMessage.Body = S.ReceiveBuffer.Get();
  EFI_STATUS Status = CreateTokenEvent(&S.ResponseToken, HttpResponseNotify, &S.ResponseMessage);
  if (EFI_ERROR(Status)) {
    // A token without its event would never be seen complete: no call is made with it.
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: CreateEvent Failed [%d]\n", Status);
    *FailureCode = NETWORK_GENERIC_ERROR;
    return Status;
  }
  DEBUG_LOG(u"DEBUG: Preset ResponseMessage.BodyLength= %d\n", (UINT32)S.ResponseMessage.BodyLength);
  gHttpResponseDone = FALSE;
  Status = Http->Response(Http, &S.ResponseToken);
  if (EFI_ERROR(Status)) {
    return FailFirstResponse(S, Status, FailureCode, HttpStatus);
  }
  DOWNLOAD_WAIT_OUTCOME Outcome = DownloadWaitDone;
  Status = DownloadWait(DownloadWaitFirstResponse, &gHttpResponseDone, PollHttp, Http, &Outcome);
  if (EFI_ERROR(Status)) {
    *FailureCode = NETWORK_GENERIC_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: GetTime Failed #2\n");
    return Status;
  }
  if (Outcome == DownloadWaitTimedOut) {
    Http->Cancel(Http, &S.ResponseToken);
    *FailureCode = NETWORK_TIMEOUT_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Response() timeout and canceled. Host Not Responding.\n");
    return EFI_ABORTED;
  }
  // The connection broke before an answer: the token completes with the error.
  if (EFI_ERROR(S.ResponseToken.Status)) {
    return FailFirstResponse(S, S.ResponseToken.Status, FailureCode, HttpStatus);
  }
  return EFI_SUCCESS;
}

// Starting over discards what an earlier attempt left in the record, its length too: only
// this answer's Content-Length tells how long the file is now.
VOID RestartFromZero(DOWNLOAD_FILE_DATA *Record, BOOLEAN *Resume) {
  *Resume = FALSE;
  Record->ContentLength = 0;
  Record->Downloaded = 0;
  Record->Verified = FALSE;
  Record->DownloadCompleted = FALSE;
  Record->WritePointer = NULL;
  DropRunningHash(Record, RUNNING_HASH_OWNER);
  FreeTraced(FILE_BUFFER_OWNER, Record->FileBuffer);
  Record->FileBuffer = NULL;
}

// An answer of the bytes from Continues ? Downloaded : 0, once its range is checked.
EFI_STATUS AcceptAnswer(DOWNLOAD_SESSION &S, DOWNLOAD_FILE_DATA *Record, BOOLEAN Partial, BOOLEAN Continues,
                        BOOLEAN *Resume, UINT32 *FailureCode) {
  EFI_STATUS Status = CheckAnswerRange(&S.ResponseMessage, Partial, Continues, Record, FailureCode);
  if (!EFI_ERROR(Status) && !Continues) {
    RestartFromZero(Record, Resume);
  }
  return Status;
}

// Accepts 200, 100 and 202 as a download from byte 0, 206 as what was asked for, each only when
// its Content-Range (if any) says so; the record is changed only once the answer is accepted.
EFI_STATUS ClassifyAnswer(DOWNLOAD_SESSION &S, DOWNLOAD_FILE_DATA *Record, BOOLEAN *Resume, UINT32 *FailureCode,
                          UINT32 *HttpStatus) {
  *HttpStatus = AnswerStatus(&S.ResponseMessage);
  DEBUG_LOG(u"DEBUG: FileDownloader(): EFI_HTTP_STATUS_CODE[%d] [%ls]\n", *HttpStatus, GetHttpStatusText(*HttpStatus));
  switch (*HttpStatus) {
    case HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED:
      *FailureCode = NETWORK_HTTP_RANGE_ERROR;
      DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Response() with HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED\n");
      return EFI_ABORTED;
    case HTTP_STATUS_100_CONTINUE:
    case HTTP_STATUS_200_OK:
    case HTTP_STATUS_202_ACCEPTED:
      DEBUG_LOG(u"DEBUG: FileDownloader(): Forced resume OFF\n");
      return AcceptAnswer(S, Record, FALSE, FALSE, Resume, FailureCode);
    case HTTP_STATUS_206_PARTIAL_CONTENT:
      return AcceptAnswer(S, Record, TRUE, *Resume, Resume, FailureCode);
    default:
      *FailureCode = NETWORK_DOWNLOAD_ERROR;
      DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Response() Remote host returned error.\n");
      return EFI_ABORTED;
  }
}

// Appends Length bytes of the receive buffer at WritePointer. A piece that would pass
// ContentLength (a server sending more than it announced, or no Content-Length at all) is
// refused whole.
EFI_STATUS StorePiece(DOWNLOAD_SESSION &S, DOWNLOAD_FILE_DATA *Record, UINTN Length, UINT32 *FailureCode) {
  if (Length > RECEIVE_BUFFER_SIZE || Length > DownloadFileRoomLeft(Record)) {
    *FailureCode = NETWORK_DOWNLOAD_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Body piece of %ld bytes passes ContentLength %ld at %ld\n",
              (UINT64)Length, (UINT64)Record->ContentLength, (UINT64)Record->Downloaded);
    return EFI_BAD_BUFFER_SIZE;
  }
  Record->Verified = FALSE;  // the bytes a check passed over are not those any more
  CopyMem(Record->WritePointer, S.ReceiveBuffer.Get(), Length);
  // Hashed as stored, while the bytes are still in the cache.
  ExtendRunningHash(Record, (UINTN)(Record->WritePointer - static_cast<UINT8 *>(Record->FileBuffer)), Length);
  S.ReceiveBufferUsed = Length;
  Record->Downloaded += Length;
  Record->WritePointer += Length;
  return EFI_SUCCESS;
}

VOID LogProgress(CONST DOWNLOAD_FILE_DATA *Record, UINTN Percent) {
  DEBUG_LOG(u"DEBUG: FileDownloader(): Downloaded %ld ContentLength %ld Percentage %d %%\n", (UINT64)Record->Downloaded,
            (UINT64)Record->ContentLength, (UINT32)Percent);
}

EFI_STATUS StoreFirstPiece(DOWNLOAD_SESSION &S, DOWNLOAD_FILE_DATA *Record, BOOLEAN Resume, UINT32 *FailureCode) {
  if (!Resume) {
    Record->FileBuffer = AllocateZeroPool(Record->ContentLength);
    TraceAllocate(FILE_BUFFER_ALLOCATION, Record->FileBuffer);
    if (Record->FileBuffer == NULL) {
      *FailureCode = NETWORK_GENERIC_ERROR;
      DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: AllocateZeroPool for contents failed\n");
      return EFI_OUT_OF_RESOURCES;
    }
    Record->WritePointer = static_cast<UINT8 *>(Record->FileBuffer);
    StartRunningHash(Record);
  }
  EFI_STATUS Status = StorePiece(S, Record, S.ResponseMessage.BodyLength, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  S.Percent = DownloadPercent(Record);
  ShowDownloadProgress(S.Percent);
  DownloadStatusRowStart(&S.StatusRow, Record);
  LogProgress(Record, S.Percent);
  if (Record->Downloaded < Record->ContentLength) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): Need to execute subsequnt downloads, Download Progress:\n");
  }
  return EFI_SUCCESS;
}

EFI_STATUS FailLaterResponse(DOWNLOAD_SESSION &S, DOWNLOAD_FILE_DATA *Record, EFI_STATUS Status, UINT32 *FailureCode,
                             UINT32 *HttpStatus) {
  *FailureCode = NETWORK_DOWNLOAD_ERROR;
  DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Http Response Failed. Status[%d] Downloaded[%ld]\n", Status,
            (UINT64)Record->Downloaded);
  CONST EFI_HTTP_MESSAGE *Message = S.ResponseToken.Message;
  if (Message == NULL) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Condition 3 Detected : ResponseToken->Message is NULL\n");
  } else if (Message->Body != NULL && Message->BodyLength != 0) {
    if (Message->Data.Response != NULL) {
      *HttpStatus = Message->Data.Response->StatusCode;
      DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: EFI_HTTP_STATUS_CODE Previous StatusCode[%d]\n", *HttpStatus);
    } else {
      DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Condition 4 Detected: EFI_HTTP_RESPONSE_DATA is NULL[%x] Previous "
                u"StatusCode[%x]\n",
                (UINTN)Message->Data.Response, *HttpStatus);
      *HttpStatus = HTTP_STATUS_UNSUPPORTED_STATUS;
      *FailureCode = Status == EFI_NOT_STARTED ? NETWORK_DRIVER_ERROR : NETWORK_TIMEOUT_ERROR;
      S.Child.ConnectionGone = Status == EFI_NOT_STARTED;
    }
  }
  Record->DownloadCompleted = FALSE;
  DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Cancelling HttpRequest Status\n");
  return Status;
}

EFI_STATUS ReceiveLaterPiece(DOWNLOAD_SESSION &S, DOWNLOAD_FILE_DATA *Record, UINT32 *FailureCode,
                             UINT32 *HttpStatus) {
  EFI_HTTP_PROTOCOL *Http = S.Child.Http;
  S.ResponseMessage.Data.Response = NULL;
  S.ResponseMessage.HeaderCount = 0;
  S.ResponseMessage.Headers = NULL;
  S.ResponseMessage.BodyLength = RECEIVE_BUFFER_SIZE;
  S.ResponseMessage.Body = S.ReceiveBuffer.Get();
  // A piece is what one TLS record carries (16 KiB on the firmware), not the megabyte offered:
  // zeroing what the last one wrote leaves the buffer as clear as zeroing all of it.
  ZeroMem(S.ReceiveBuffer.Get(), S.ReceiveBufferUsed);
  S.ResponseToken.Status = EFI_SUCCESS;
  S.ResponseToken.Message = &S.ResponseMessage;
  gHttpResponseDone = FALSE;
  EFI_STATUS Status = Http->Response(Http, &S.ResponseToken);
  if (EFI_ERROR(Status)) {
    return FailLaterResponse(S, Record, Status, FailureCode, HttpStatus);
  }
  DOWNLOAD_WAIT_OUTCOME Outcome = DownloadWaitDone;
  DownloadWait(DownloadWaitLaterPiece, &gHttpResponseDone, PollHttp, Http, &Outcome, &S.StatusRow);
  if (Outcome == DownloadWaitCancelled) {
    Status = Http->Cancel(Http, &S.RequestToken);
    DEBUG_LOG(u"DEBUG: FileDownloader(): User canceled. Status = %d\n", Status);
    *FailureCode = NETWORK_USER_CANCELED_ERROR;
    return EFI_ABORTED;
  }
  if (Outcome == DownloadWaitTimedOut) {
    Http->Cancel(Http, &S.ResponseToken);
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR Poll TIMEOUT: Host Not Responding, HTTPS Request Cancelled\n");
    Record->DownloadCompleted = FALSE;
    *FailureCode = NETWORK_TIMEOUT_ERROR;
    return EFI_ABORTED;
  }
  // A connection dropped while the piece was awaited completes the token with the error.
  if (EFI_ERROR(S.ResponseToken.Status)) {
    return FailLaterResponse(S, Record, S.ResponseToken.Status, FailureCode, HttpStatus);
  }
  *HttpStatus = AnswerStatus(&S.ResponseMessage);
  Status = StorePiece(S, Record, S.ResponseMessage.BodyLength, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  S.RoundTrips++;
  UINTN Percent = DownloadPercent(Record);
  if (Percent != S.Percent) {
    S.Percent = Percent;
    ShowDownloadProgress(Percent);
  }
  return EFI_SUCCESS;
}

VOID CompleteDownload(DOWNLOAD_SESSION &S, DOWNLOAD_FILE_DATA *Record, UINT32 HttpStatus) {
  ShowDownloadProgress(S.Percent);
  DownloadStatusRowEnd(&S.StatusRow);
  Record->DownloadCompleted = TRUE;
  EFI_TIME EndTime = {};
  BOOLEAN HaveEndTime = ShowDownloadCompletedLine(&EndTime);
  DEBUG_LOG(u"DEBUG: FileDownloader(): Download Completed at %d:%d:%d\n", (UINT32)EndTime.Hour,
            (UINT32)EndTime.Minute, (UINT32)EndTime.Second);
  DEBUG_LOG(u"DEBUG: FileDownloader(): Content[%ld] Last StatusCode[%d][%ls] RoundTrips[%d]\n",
            (UINT64)Record->Downloaded, HttpStatus, GetHttpStatusText(HttpStatus), (UINT32)S.RoundTrips);
  LogDownloadElapsedTime(S.HaveStartTime ? &S.StartTime : NULL, HaveEndTime ? &EndTime : NULL);
}

EFI_STATUS DownloadIntoRecord(DOWNLOAD_SESSION &S, DOWNLOAD_FILE_DATA *Record, BOOLEAN Resume, UINT32 *FailureCode,
                              UINT32 *HttpStatus) {
  // A resume continues the partial buffer, right after its last byte.
  if (Record->FileBuffer == NULL) {
    Resume = FALSE;
  } else if (Resume) {
    Record->WritePointer = static_cast<UINT8 *>(Record->FileBuffer) + Record->Downloaded;
  }
  EFI_HANDLE NicHandle = ChooseDownloadInterface();
  if (NicHandle == NULL) {
    *FailureCode = NETWORK_DRIVER_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: NicHandle is NULL\n");
    return EFI_DEVICE_ERROR;
  }
  EFI_STATUS Status = OpenHttpChild(&S.Child, NicHandle, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ConfigureHttpChild(&S.Child, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (S.ReceiveBuffer.Allocate(RECEIVE_BUFFER_SIZE) == NULL) {
    *FailureCode = NETWORK_GENERIC_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: AllocateZeroPool failed, No Resources\n");
    return EFI_OUT_OF_RESOURCES;
  }
  Status = BuildBootUrl(&S.Request, Record, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BuildRequestMessage(&S.Request, Record, Resume);
  Status = CreateTokenEvent(&S.RequestToken, HttpRequestNotify, &S.Request.Message);
  if (EFI_ERROR(Status)) {
    *FailureCode = NETWORK_GENERIC_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Event Creation Failed\n");
    return Status;
  }
  gHttpRequestDone = FALSE;
  ShowDownloadStart(S, Record);

  Status = SendRequest(S, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ReceiveFirstResponse(S, FailureCode, HttpStatus);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ClassifyAnswer(S, Record, &Resume, FailureCode, HttpStatus);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ReadResponseHeaders(&S.ResponseMessage, Resume, Record, FailureCode);
  FreeResponseHeaders(&S.ResponseMessage);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = StoreFirstPiece(S, Record, Resume, FailureCode);
  while (!EFI_ERROR(Status) && Record->Downloaded < Record->ContentLength) {
    Status = ReceiveLaterPiece(S, Record, FailureCode, HttpStatus);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CompleteDownload(S, Record, *HttpStatus);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS FileDownloader(DOWNLOAD_FILE_DATA *DownloadFileData, BOOLEAN Resume, UINT32 *FailureCode,
                          UINT32 *HttpStatus) {
  EFI_STATUS Status;
  {
    DOWNLOAD_SESSION Session;
    Status = DownloadIntoRecord(Session, DownloadFileData, Resume, FailureCode, HttpStatus);
  }
  DEBUG_LOG(u"DEBUG: FileDownloader(): Returns witn Status = %d\n", Status);
  return Status;
}
