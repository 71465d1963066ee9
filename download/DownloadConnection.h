// One connection of a download: an HTTP child of the NIC's service binding with its receive
// buffer, its GET request, and the tokens and messages of its calls. The one-connection
// download holds one; a download in parts holds one for each part being fetched.
#pragma once
#include "base/TracedPool.h"
#include "download/DownloadFileData.h"
#include "download/DownloadRequest.h"
#include "download/HttpChild.h"

// The receive buffer: every response call offers this much.
constexpr UINTN RECEIVE_BUFFER_SIZE = 1048576;

struct DOWNLOAD_CONNECTION {
  explicit DOWNLOAD_CONNECTION(const CHAR16 *BufferOwner) : ReceiveBuffer(TracedAs(BufferOwner)) {}
  DOWNLOAD_CONNECTION(const DOWNLOAD_CONNECTION &) = delete;
  DOWNLOAD_CONNECTION &operator=(const DOWNLOAD_CONNECTION &) = delete;
  ~DOWNLOAD_CONNECTION();

  HTTP_CHILD Child = {};
  TracedPool<UINT8> ReceiveBuffer;
  DOWNLOAD_REQUEST Request = {};
  EFI_HTTP_TOKEN RequestToken = {};
  EFI_HTTP_RESPONSE_DATA ResponseData = {};
  EFI_HTTP_MESSAGE ResponseMessage = {};
  EFI_HTTP_TOKEN ResponseToken = {};
  // Bytes of the receive buffer written since it was last all zero.
  UINTN ReceiveBufferUsed = 0;
  // The done flags of the tokens when their events were made with HttpTokenDoneNotify.
  volatile BOOLEAN RequestDone = FALSE;
  volatile BOOLEAN ResponseDone = FALSE;
};

// The child on NicHandle, configured, the receive buffer and the record's BootUrl; each step's
// failure with its failure code and log line, what was obtained left for the clean-up.
EFI_STATUS OpenDownloadConnection(DOWNLOAD_CONNECTION *Connection, EFI_HANDLE NicHandle,
                                  CONST DOWNLOAD_FILE_DATA *Record, UINT32 *FailureCode);

// Gives back what the connection holds: the child cancelled, reset and destroyed, the answer's
// headers, the token events, then the receive buffer. The connection can then be opened again.
VOID CloseDownloadConnection(DOWNLOAD_CONNECTION *Connection);

// A token of Message whose event (EVT_NOTIFY_SIGNAL, TPL_CALLBACK) runs Notify with Context.
EFI_STATUS CreateTokenEvent(EFI_HTTP_TOKEN *Token, EFI_EVENT_NOTIFY Notify, VOID *Context,
                            EFI_HTTP_MESSAGE *Message);

// The message of the first response call (status preset to 0, no headers, the whole receive
// buffer offered) and of a later one (no response data, the part of the buffer the last piece
// wrote zeroed again), with the token's status reset.
VOID PrepareFirstResponse(DOWNLOAD_CONNECTION *Connection);
VOID PrepareLaterResponse(DOWNLOAD_CONNECTION *Connection);

// The status of the last answer seen, 0 when the message carries none.
UINT32 AnswerStatus(CONST EFI_HTTP_MESSAGE *Message);

// The connection's HTTP protocol polled: the download's turn of the transfer.
EFI_STATUS PollDownloadConnection(VOID *Context);
