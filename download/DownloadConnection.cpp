/*
 * Manages the life of one HTTP connection: opening obtains the child, the receive buffer and the
 * URL, the Prepare functions set up each response call, and polling drives the transfer. Events
 * are made separately with CreateTokenEvent, since the caller picks the notify function. A failed
 * open undoes nothing itself; CloseDownloadConnection copes with a half-open connection, and the
 * destructor runs it too.
 */
#include "download/DownloadConnection.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "download/ResponseHeaders.h"
#include "platform/Firmware.h"
#include "platform/kit/Memory.h"

namespace {

VOID CloseTokenEvent(EFI_HTTP_TOKEN *Token) {
  if (Token->Event != NULL) {
    gBS->CloseEvent(Token->Event);
  }
  // Cleared so that a later close does not close the same event twice.
  Token->Event = NULL;
}

}  // namespace

DOWNLOAD_CONNECTION::~DOWNLOAD_CONNECTION() { CloseDownloadConnection(this); }

EFI_STATUS OpenDownloadConnection(DOWNLOAD_CONNECTION *Connection, EFI_HANDLE NicHandle,
                                  CONST DOWNLOAD_FILE_DATA *Record, UINT32 *FailureCode) {
  EFI_STATUS Status = OpenHttpChild(&Connection->Child, NicHandle, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ConfigureHttpChild(&Connection->Child, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Connection->ReceiveBuffer.Allocate(RECEIVE_BUFFER_SIZE) == NULL) {
    *FailureCode = NETWORK_GENERIC_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: AllocateZeroPool failed, No Resources\n");
    return EFI_OUT_OF_RESOURCES;
  }
  Connection->ReceiveBufferUsed = 0;
  return BuildBootUrl(&Connection->Request, Record, FailureCode);
}

VOID CloseDownloadConnection(DOWNLOAD_CONNECTION *Connection) {
  // Without a NIC handle there is no child to close. Clearing Child afterwards makes a second
  // close, such as the destructor's after an explicit one, skip this step.
  if (Connection->Child.NicHandle != NULL) {
    CloseHttpChild(&Connection->Child, &Connection->ResponseToken);
  }
  Connection->Child = {};
  FreeResponseHeaders(&Connection->ResponseMessage);
  // The events and the buffer go only after the child, because a call still running refers to
  // them.
  CloseTokenEvent(&Connection->RequestToken);
  CloseTokenEvent(&Connection->ResponseToken);
  Connection->ReceiveBuffer.Free();
  Connection->ReceiveBufferUsed = 0;
  Connection->RequestDone = FALSE;
  Connection->ResponseDone = FALSE;
}

EFI_STATUS CreateTokenEvent(EFI_HTTP_TOKEN *Token, EFI_EVENT_NOTIFY Notify, VOID *Context,
                            EFI_HTTP_MESSAGE *Message) {
  Token->Status = EFI_SUCCESS;
  Token->Message = Message;
  return gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, Context, &Token->Event);
}

// The token is left alone here: its message comes from CreateTokenEvent, and its status is the
// caller's to reset.
VOID PrepareFirstResponse(DOWNLOAD_CONNECTION *Connection) {
  Connection->ResponseData.StatusCode = HTTP_STATUS_UNSUPPORTED_STATUS;
  EFI_HTTP_MESSAGE *Message = &Connection->ResponseMessage;
  Message->Data.Response = &Connection->ResponseData;
  Message->HeaderCount = 0;
  Message->Headers = NULL;
  Message->BodyLength = RECEIVE_BUFFER_SIZE;
  Message->Body = Connection->ReceiveBuffer.Get();
}

VOID PrepareLaterResponse(DOWNLOAD_CONNECTION *Connection) {
  EFI_HTTP_MESSAGE *Message = &Connection->ResponseMessage;
  // With no response data to fill, AnswerStatus reads 0 from this message, and FailLaterResponse
  // takes its NULL branch.
  Message->Data.Response = NULL;
  Message->HeaderCount = 0;
  Message->Headers = NULL;
  Message->BodyLength = RECEIVE_BUFFER_SIZE;
  Message->Body = Connection->ReceiveBuffer.Get();
  // A piece is what one TLS record carries (16 KiB on the firmware), not the megabyte offered:
  // zeroing what the last one wrote leaves the buffer as clear as zeroing all of it.
  ZeroMem(Connection->ReceiveBuffer.Get(), Connection->ReceiveBufferUsed);
  Connection->ResponseToken.Status = EFI_SUCCESS;
  Connection->ResponseToken.Message = Message;
}

UINT32 AnswerStatus(CONST EFI_HTTP_MESSAGE *Message) {
  return Message->Data.Response == NULL ? HTTP_STATUS_UNSUPPORTED_STATUS : Message->Data.Response->StatusCode;
}

EFI_STATUS PollDownloadConnection(VOID *Context) {
  EFI_HTTP_PROTOCOL *Http = static_cast<DOWNLOAD_CONNECTION *>(Context)->Child.Http;
  return Http->Poll(Http);
}
