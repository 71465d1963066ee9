#include "download/FileDownloader.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "base/TracedPool.h"
#include "download/AnswerRange.h"
#include "download/DownloadFailures.h"
#include "download/DownloadInterface.h"
#include "download/DownloadParts.h"
#include "download/DownloadRequest.h"
#include "download/DownloadSession.h"
#include "download/DownloadWait.h"
#include "download/HttpStatusText.h"
#include "download/HttpTokenNotify.h"
#include "download/PartedDownload.h"
#include "download/ProgressLine.h"
#include "download/ResponseHeaders.h"
#include "download/RunningHash.h"
#include "platform/Firmware.h"
#include "platform/kit/Memory.h"

namespace {

// The allocation's trace line has two blanks before the address.
constexpr const CHAR16 *FILE_BUFFER_ALLOCATION = u"FileDownloader() DownloadFileData->FileBuffer ";
constexpr const CHAR16 *FILE_BUFFER_OWNER = u"FileDownloader() DownloadFileData->FileBuffer";

EFI_STATUS SendRequest(DOWNLOAD_SESSION &S, UINT32 *FailureCode) {
  DOWNLOAD_CONNECTION *C = &S.Connection;
  EFI_HTTP_PROTOCOL *Http = C->Child.Http;
  EFI_STATUS Status = Http->Request(Http, &C->RequestToken);
  if (EFI_ERROR(Status)) {
    return FailRequest(Status, C->RequestToken.Status, FailureCode);
  }
  DOWNLOAD_WAIT_OUTCOME Outcome = DownloadWaitDone;
  Status = DownloadWait(DownloadWaitRequest, &gHttpRequestDone, PollDownloadConnection, C, &Outcome);
  if (EFI_ERROR(Status)) {
    *FailureCode = NETWORK_GENERIC_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: GetTime Failed #1\n");
    return Status;
  }
  if (Outcome == DownloadWaitTimedOut) {
    EFI_STATUS CancelStatus = Http->Cancel(Http, &C->RequestToken);
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Request() timeout and canceled. Status = %d\n", CancelStatus);
    *FailureCode = NETWORK_TIMEOUT_ERROR;
    return EFI_ABORTED;
  }
  // A request that could not be sent after all (the connection or its TLS handshake failed)
  // completes its token with the error.
  if (EFI_ERROR(C->RequestToken.Status)) {
    return FailRequest(C->RequestToken.Status, C->RequestToken.Status, FailureCode);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ReceiveFirstResponse(DOWNLOAD_SESSION &S, UINT32 *FailureCode, UINT32 *HttpStatus) {
  DOWNLOAD_CONNECTION *C = &S.Connection;
  EFI_HTTP_PROTOCOL *Http = C->Child.Http;
  PrepareFirstResponse(C);
  EFI_STATUS Status = CreateTokenEvent(&C->ResponseToken, HttpResponseNotify, NULL, &C->ResponseMessage);
  if (EFI_ERROR(Status)) {
    // A token without its event would never be seen complete: no call is made with it.
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: CreateEvent Failed [%d]\n", Status);
    *FailureCode = NETWORK_GENERIC_ERROR;
    return Status;
  }
  DEBUG_LOG(u"DEBUG: Preset ResponseMessage.BodyLength= %d\n", (UINT32)C->ResponseMessage.BodyLength);
  gHttpResponseDone = FALSE;
  Status = Http->Response(Http, &C->ResponseToken);
  if (EFI_ERROR(Status)) {
    return FailFirstResponse(C, Status, gHttpResponseDone, FailureCode, HttpStatus);
  }
  DOWNLOAD_WAIT_OUTCOME Outcome = DownloadWaitDone;
  Status = DownloadWait(DownloadWaitFirstResponse, &gHttpResponseDone, PollDownloadConnection, C, &Outcome);
  if (EFI_ERROR(Status)) {
    *FailureCode = NETWORK_GENERIC_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: GetTime Failed #2\n");
    return Status;
  }
  if (Outcome == DownloadWaitTimedOut) {
    Http->Cancel(Http, &C->ResponseToken);
    *FailureCode = NETWORK_TIMEOUT_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Response() timeout and canceled. Host Not Responding.\n");
    return EFI_ABORTED;
  }
  // The connection broke before an answer: the token completes with the error.
  if (EFI_ERROR(C->ResponseToken.Status)) {
    return FailFirstResponse(C, C->ResponseToken.Status, gHttpResponseDone, FailureCode, HttpStatus);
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
  DropDownloadParts(Record, DOWNLOAD_PARTS_OWNER);
  FreeTraced(FILE_BUFFER_OWNER, Record->FileBuffer);
  Record->FileBuffer = NULL;
}

// An answer of the bytes from Continues ? Downloaded : 0, once its range is checked.
EFI_STATUS AcceptAnswer(DOWNLOAD_SESSION &S, DOWNLOAD_FILE_DATA *Record, BOOLEAN Partial, BOOLEAN Continues,
                        BOOLEAN *Resume, UINT32 *FailureCode) {
  EFI_STATUS Status = CheckAnswerRange(&S.Connection.ResponseMessage, Partial, Continues, Record, FailureCode);
  if (!EFI_ERROR(Status) && !Continues) {
    RestartFromZero(Record, Resume);
  }
  return Status;
}

// Accepts 200, 100 and 202 as a download from byte 0, 206 as what was asked for, each only when
// its Content-Range (if any) says so; the record is changed only once the answer is accepted.
EFI_STATUS ClassifyAnswer(DOWNLOAD_SESSION &S, DOWNLOAD_FILE_DATA *Record, BOOLEAN *Resume, UINT32 *FailureCode,
                          UINT32 *HttpStatus) {
  *HttpStatus = AnswerStatus(&S.Connection.ResponseMessage);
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
  UINTN Offset = (UINTN)(Record->WritePointer - static_cast<UINT8 *>(Record->FileBuffer));
  StoreDownloadPiece(Record, Offset, S.Connection.ReceiveBuffer.Get(), Length);
  // Hashed as stored, while the bytes are still in the cache.
  ExtendRunningHash(Record, Offset, Length);
  S.Connection.ReceiveBufferUsed = Length;
  Record->WritePointer += Length;
  return EFI_SUCCESS;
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
  EFI_STATUS Status = StorePiece(S, Record, S.Connection.ResponseMessage.BodyLength, FailureCode);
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

EFI_STATUS ReceiveLaterPiece(DOWNLOAD_SESSION &S, DOWNLOAD_FILE_DATA *Record, UINT32 *FailureCode,
                             UINT32 *HttpStatus) {
  DOWNLOAD_CONNECTION *C = &S.Connection;
  EFI_HTTP_PROTOCOL *Http = C->Child.Http;
  PrepareLaterResponse(C);
  gHttpResponseDone = FALSE;
  EFI_STATUS Status = Http->Response(Http, &C->ResponseToken);
  if (EFI_ERROR(Status)) {
    return FailLaterResponse(C, Record, Status, FailureCode, HttpStatus);
  }
  DOWNLOAD_WAIT_OUTCOME Outcome = DownloadWaitDone;
  DownloadWait(DownloadWaitLaterPiece, &gHttpResponseDone, PollDownloadConnection, C, &Outcome, &S.StatusRow);
  if (Outcome == DownloadWaitCancelled) {
    Status = Http->Cancel(Http, &C->RequestToken);
    DEBUG_LOG(u"DEBUG: FileDownloader(): User canceled. Status = %d\n", Status);
    *FailureCode = NETWORK_USER_CANCELED_ERROR;
    return EFI_ABORTED;
  }
  if (Outcome == DownloadWaitTimedOut) {
    Http->Cancel(Http, &C->ResponseToken);
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR Poll TIMEOUT: Host Not Responding, HTTPS Request Cancelled\n");
    Record->DownloadCompleted = FALSE;
    *FailureCode = NETWORK_TIMEOUT_ERROR;
    return EFI_ABORTED;
  }
  // A connection dropped while the piece was awaited completes the token with the error.
  if (EFI_ERROR(C->ResponseToken.Status)) {
    return FailLaterResponse(C, Record, C->ResponseToken.Status, FailureCode, HttpStatus);
  }
  *HttpStatus = AnswerStatus(&C->ResponseMessage);
  Status = StorePiece(S, Record, C->ResponseMessage.BodyLength, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  S.RoundTrips++;
  ShowChangedPercent(&S, Record);
  return EFI_SUCCESS;
}

// The request and the first answer, checked and its first piece stored; *Resume tells
// whether the answer continues the record (else it started from byte 0).
EFI_STATUS StartDownload(DOWNLOAD_SESSION &S, DOWNLOAD_FILE_DATA *Record, EFI_HANDLE NicHandle, BOOLEAN *Resume,
                         UINT32 *FailureCode, UINT32 *HttpStatus) {
  DOWNLOAD_CONNECTION *C = &S.Connection;
  EFI_STATUS Status = OpenDownloadConnection(C, NicHandle, Record, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BuildRequestMessage(&C->Request, Record, *Resume);
  Status = CreateTokenEvent(&C->RequestToken, HttpRequestNotify, NULL, &C->Request.Message);
  if (EFI_ERROR(Status)) {
    *FailureCode = NETWORK_GENERIC_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Event Creation Failed\n");
    return Status;
  }
  gHttpRequestDone = FALSE;
  ShowDownloadStart(&S, Record, C->Request.BootUrl);
  if (gDebugMode) {
    LogRequestHeaders(&C->Request);
  }

  Status = SendRequest(S, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ReceiveFirstResponse(S, FailureCode, HttpStatus);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ClassifyAnswer(S, Record, Resume, FailureCode, HttpStatus);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ReadResponseHeaders(&C->ResponseMessage, *Resume, Record, FailureCode);
  FreeResponseHeaders(&C->ResponseMessage);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return StoreFirstPiece(S, Record, *Resume, FailureCode);
}

EFI_STATUS DownloadIntoRecord(DOWNLOAD_SESSION &S, DOWNLOAD_FILE_DATA *Record, BOOLEAN Resume, BOOLEAN InParts,
                              UINT32 *FailureCode, UINT32 *HttpStatus, BOOLEAN *RangeIgnored) {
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
  // Parts cut by an earlier call each continue from their own last byte.
  if (InParts && Resume && RecordDownloadParts(Record) != NULL) {
    return ResumeDownloadParts(&S, Record, NicHandle, FailureCode, HttpStatus, RangeIgnored);
  }
  EFI_STATUS Status = StartDownload(S, Record, NicHandle, &Resume, FailureCode, HttpStatus);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A server that honoured "bytes=0-" is asked for the rest in parts, when it is worth it.
  if (InParts && !Resume && *HttpStatus == HTTP_STATUS_206_PARTIAL_CONTENT &&
      WorthDownloadParts(Record->ContentLength, DownloadConnections())) {
    return DownloadRestInParts(&S, Record, NicHandle, FailureCode, HttpStatus, RangeIgnored);
  }
  while (Record->Downloaded < Record->ContentLength) {
    Status = ReceiveLaterPiece(S, Record, FailureCode, HttpStatus);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  CompleteDownload(&S, Record, *HttpStatus);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS FileDownloader(DOWNLOAD_FILE_DATA *DownloadFileData, BOOLEAN Resume, UINT32 *FailureCode,
                          UINT32 *HttpStatus) {
  BOOLEAN InParts = DownloadFileData->FileType == DOWNLOAD_FILE_TYPE_ISO_IMAGE && DownloadConnections() > 1;
  BOOLEAN RangeIgnored = FALSE;
  EFI_STATUS Status;
  {
    DOWNLOAD_SESSION Session;
    Status = DownloadIntoRecord(Session, DownloadFileData, Resume, InParts, FailureCode, HttpStatus, &RangeIgnored);
  }
  // A part answered with the whole file: every part was stopped, and the file is fetched
  // again over one connection from byte 0.
  if (RangeIgnored) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): Range ignored by the server, one connection from byte 0\n");
    RestartFromZero(DownloadFileData, &Resume);
    DOWNLOAD_SESSION Session;
    Status = DownloadIntoRecord(Session, DownloadFileData, FALSE, FALSE, FailureCode, HttpStatus, &RangeIgnored);
  }
  DEBUG_LOG(u"DEBUG: FileDownloader(): Returns witn Status = %d\n", Status);
  return Status;
}
