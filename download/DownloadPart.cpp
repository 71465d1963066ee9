/*
 * Fetches one byte range of a file as a state machine that its caller drives. StartPart,
 * StartNextRange or TakeOverOpenAnswer sets it going; once PartTokenDone is TRUE, AdvancePart
 * takes the result and issues the next call, so Stage moves from PartRequesting through
 * PartAnswering and PartReceiving to PartWhole. A step other than PartGoesOn ends the attempt, but
 * Part->Stored keeps its count, so a new request asks only for the bytes still missing.
 */
#include "download/DownloadPart.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "download/AnswerRange.h"
#include "download/DownloadFailures.h"
#include "download/DownloadSession.h"
#include "download/HttpStatusText.h"
#include "download/HttpTokenNotify.h"
#include "download/ResponseHeaders.h"
#include "platform/Firmware.h"

namespace {

// The event context is a plain VOID pointer, so volatile is cast away here; PartTokenDone still
// reads the flags through the volatile fields.
VOID *FlagOf(volatile BOOLEAN *Flag) { return const_cast<BOOLEAN *>(Flag); }

DOWNLOAD_PART_STEP CutShort(DOWNLOAD_PART_FETCH *Fetch, UINT32 FailureCode) {
  Fetch->FailureCode = FailureCode;
  return PartCutShort;
}

// A piece of BodyLength bytes of the receive buffer at the part's next byte. A ranged answer
// that passes the part's last byte is refused whole; the open answer's bytes past it belong to
// the next part and are not stored.
DOWNLOAD_PART_STEP StorePartPiece(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_FILE_DATA *Record) {
  DOWNLOAD_CONNECTION *C = Fetch->Connection;
  DOWNLOAD_PART *Part = Fetch->Part;
  UINTN Length = C->ResponseMessage.BodyLength;
  UINTN Room = DownloadPartLength(Part) - Part->Stored;
  // Example: a part of 1000 bytes with 900 stored has Room 100. A piece of 150 is refused from a
  // ranged answer, while from the open answer 100 bytes are stored and 50 dropped. A length above
  // the buffer size is refused in both cases, as the copy would read past the buffer.
  if (Length > RECEIVE_BUFFER_SIZE || (Length > Room && !Fetch->OpenAnswer)) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): Part %d: ERROR: Body piece of %ld bytes passes its last byte %ld at %ld\n",
              (UINT32)Fetch->Index, (UINT64)Length, (UINT64)Part->Last, (UINT64)DownloadPartNext(Part));
    return CutShort(Fetch, NETWORK_DOWNLOAD_ERROR);
  }
  UINTN Stored = Length < Room ? Length : Room;
  StoreDownloadPiece(Record, DownloadPartNext(Part), C->ReceiveBuffer.Get(), Stored);
  // The whole piece counts, dropped bytes included, because PrepareLaterResponse zeroes only this
  // many bytes.
  C->ReceiveBufferUsed = Length;
  Part->Stored += Stored;
  return PartGoesOn;
}

// The part whole: its own connection kept for a next range (the open answer's, which runs on
// past the part, given back); else the next piece asked for.
DOWNLOAD_PART_STEP AskNextPiece(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_FILE_DATA *Record) {
  if (DownloadPartWhole(Fetch->Part)) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): Part %d: bytes %ld-%ld complete\n", (UINT32)Fetch->Index,
              (UINT64)Fetch->Part->First, (UINT64)Fetch->Part->Last);
    if (Fetch->OpenAnswer) {
      StopPart(Fetch);
    }
    // Must follow StopPart, which sets the stage to PartPaused.
    Fetch->Stage = PartWhole;
    Fetch->Ticks = 0;
    return PartGoesOn;
  }
  DOWNLOAD_CONNECTION *C = Fetch->Connection;
  // This zeroes the receive buffer, so the last piece must be stored before coming here.
  PrepareLaterResponse(C);
  // Cleared before the call, since the event may fire while it runs; clearing it afterwards could
  // lose that signal and leave PartTokenDone FALSE.
  C->ResponseDone = FALSE;
  EFI_STATUS Status = C->Child.Http->Response(C->Child.Http, &C->ResponseToken);
  if (EFI_ERROR(Status)) {
    FailLaterResponse(C, Record, Status, &Fetch->FailureCode, &Fetch->HttpStatus);
    return PartCutShort;
  }
  Fetch->Stage = PartReceiving;
  Fetch->Ticks = 0;
  return PartGoesOn;
}

DOWNLOAD_PART_STEP AskFirstResponse(DOWNLOAD_PART_FETCH *Fetch) {
  DOWNLOAD_CONNECTION *C = Fetch->Connection;
  // The done flag says only that the request finished; whether it succeeded is in the token's
  // status.
  if (EFI_ERROR(C->RequestToken.Status)) {
    FailRequest(C->RequestToken.Status, C->RequestToken.Status, &Fetch->FailureCode);
    return PartCutShort;
  }
  PrepareFirstResponse(C);
  C->ResponseToken.Status = EFI_SUCCESS;
  C->ResponseDone = FALSE;
  EFI_STATUS Status = C->Child.Http->Response(C->Child.Http, &C->ResponseToken);
  if (EFI_ERROR(Status)) {
    FailFirstResponse(C, Status, C->ResponseDone, &Fetch->FailureCode, &Fetch->HttpStatus);
    // A 416 that the firmware reports as a failed call gives the same step as one read from an
    // answer in CheckPartAnswer.
    return Fetch->FailureCode == NETWORK_HTTP_RANGE_ERROR ? PartRangeRefused : PartCutShort;
  }
  Fetch->Stage = PartAnswering;
  Fetch->Ticks = 0;
  return PartGoesOn;
}

// The answer's status and headers against the part's range; its headers are logged and freed.
DOWNLOAD_PART_STEP CheckPartAnswer(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_FILE_DATA *Record) {
  DOWNLOAD_CONNECTION *C = Fetch->Connection;
  Fetch->HttpStatus = AnswerStatus(&C->ResponseMessage);
  DEBUG_LOG(u"DEBUG: FileDownloader(): Part %d: EFI_HTTP_STATUS_CODE[%d] [%ls]\n", (UINT32)Fetch->Index,
            Fetch->HttpStatus, GetHttpStatusText(Fetch->HttpStatus));
  // Logged as a resume's headers are: the record's length stays the one the parts were cut for.
  EFI_STATUS Status = ReadResponseHeaders(&C->ResponseMessage, TRUE, Record, &Fetch->FailureCode);
  if (!EFI_ERROR(Status) && Fetch->HttpStatus == HTTP_STATUS_206_PARTIAL_CONTENT) {
    // The check starts at the next missing byte, not at First. Example: part 1000-1999 with 300
    // bytes stored must be answered with "bytes 1300-1999/" and the file's length, and a
    // Content-Length, if there is one, must be 700.
    Status = CheckPartAnswerRange(&C->ResponseMessage, DownloadPartNext(Fetch->Part), Fetch->Part->Last,
                                  Record->ContentLength, &Fetch->FailureCode);
  }
  // Freed before the status is judged, so that every outcome releases them; PrepareLaterResponse
  // would otherwise overwrite the pointer with NULL.
  FreeResponseHeaders(&C->ResponseMessage);
  switch (Fetch->HttpStatus) {
    case HTTP_STATUS_206_PARTIAL_CONTENT:
      return EFI_ERROR(Status) ? PartCutShort : PartGoesOn;
    case HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED:
      Fetch->FailureCode = NETWORK_HTTP_RANGE_ERROR;
      DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Response() with HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED\n");
      return PartRangeRefused;
    case HTTP_STATUS_100_CONTINUE:
    case HTTP_STATUS_200_OK:
    case HTTP_STATUS_202_ACCEPTED:
      DEBUG_LOG(u"DEBUG: FileDownloader(): Part %d: the server ignores Range\n", (UINT32)Fetch->Index);
      // Nothing is stored: such an answer holds the file from its start, not from the part's next
      // byte.
      return PartRangeIgnored;
    default:
      DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Response() Remote host returned error.\n");
      return CutShort(Fetch, NETWORK_DOWNLOAD_ERROR);
  }
}

DOWNLOAD_PART_STEP ReceiveAnswer(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_FILE_DATA *Record) {
  DOWNLOAD_CONNECTION *C = Fetch->Connection;
  if (EFI_ERROR(C->ResponseToken.Status)) {
    FailFirstResponse(C, C->ResponseToken.Status, C->ResponseDone, &Fetch->FailureCode, &Fetch->HttpStatus);
    return Fetch->FailureCode == NETWORK_HTTP_RANGE_ERROR ? PartRangeRefused : PartCutShort;
  }
  DOWNLOAD_PART_STEP Step = CheckPartAnswer(Fetch, Record);
  // The first answer already brings a piece of the body in the receive buffer; it is stored only
  // after the status and range have passed.
  if (Step == PartGoesOn) {
    Step = StorePartPiece(Fetch, Record);
  }
  return Step == PartGoesOn ? AskNextPiece(Fetch, Record) : Step;
}

// Pieces counts later pieces that were stored; the one that came with the first answer is not
// counted.
DOWNLOAD_PART_STEP ReceivePiece(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_FILE_DATA *Record, UINTN *Pieces) {
  DOWNLOAD_CONNECTION *C = Fetch->Connection;
  if (EFI_ERROR(C->ResponseToken.Status)) {
    FailLaterResponse(C, Record, C->ResponseToken.Status, &Fetch->FailureCode, &Fetch->HttpStatus);
    return PartCutShort;
  }
  Fetch->HttpStatus = AnswerStatus(&C->ResponseMessage);
  DOWNLOAD_PART_STEP Step = StorePartPiece(Fetch, Record);
  if (Step != PartGoesOn) {
    return Step;
  }
  (*Pieces)++;
  return AskNextPiece(Fetch, Record);
}

// "Range: bytes=<next>-<last>" of the part sent on its connection, open and with its events.
DOWNLOAD_PART_STEP SendPartRequest(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_FILE_DATA *Record) {
  DOWNLOAD_CONNECTION *C = Fetch->Connection;
  BuildPartRequestMessage(&C->Request, Record, DownloadPartNext(Fetch->Part), Fetch->Part->Last);
  C->RequestDone = FALSE;
  C->RequestToken.Status = EFI_SUCCESS;
  DEBUG_LOG(u"DEBUG: FileDownloader(): Part %d: Request header: Range: %a\n", (UINT32)Fetch->Index,
            C->Request.RangeValue);
  EFI_STATUS Status = C->Child.Http->Request(C->Child.Http, &C->RequestToken);
  if (EFI_ERROR(Status)) {
    FailRequest(Status, C->RequestToken.Status, &Fetch->FailureCode);
    return PartCutShort;
  }
  Fetch->Stage = PartRequesting;
  Fetch->Ticks = 0;
  return PartGoesOn;
}

}  // namespace

// Expects Own to be closed. On failure, whatever was obtained stays in the connection until
// StopPart or the destructor releases it.
DOWNLOAD_PART_STEP StartPart(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_FILE_DATA *Record, EFI_HANDLE NicHandle) {
  Fetch->Connection = &Fetch->Own;
  Fetch->OpenAnswer = FALSE;
  DOWNLOAD_CONNECTION *C = Fetch->Connection;
  EFI_STATUS Status = OpenDownloadConnection(C, NicHandle, Record, &Fetch->FailureCode);
  if (EFI_ERROR(Status)) {
    return PartCutShort;
  }
  // Both events run the same notify function, but each has its own flag, so PartTokenDone can look
  // at the one that fits the stage.
  if (EFI_ERROR(CreateTokenEvent(&C->RequestToken, HttpTokenDoneNotify, FlagOf(&C->RequestDone),
                                 &C->Request.Message)) ||
      EFI_ERROR(CreateTokenEvent(&C->ResponseToken, HttpTokenDoneNotify, FlagOf(&C->ResponseDone),
                                 &C->ResponseMessage))) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: Event Creation Failed\n");
    return CutShort(Fetch, NETWORK_GENERIC_ERROR);
  }
  return SendPartRequest(Fetch, Record);
}

DOWNLOAD_PART_STEP StartNextRange(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_FILE_DATA *Record, EFI_HANDLE NicHandle) {
  // A closed connection has its Child cleared, so after StopPart a NULL Http leads to a full
  // start.
  if (Fetch->Connection != &Fetch->Own || Fetch->Own.Child.Http == NULL) {
    return StartPart(Fetch, Record, NicHandle);
  }
  // The child, URL, receive buffer and events of the previous range are used again; only the
  // request message is rebuilt.
  return SendPartRequest(Fetch, Record);
}


// The piece last received must already be stored and counted in the part, because this goes
// straight on to the next one. If the part is whole by then, the connection is closed at once.
DOWNLOAD_PART_STEP TakeOverOpenAnswer(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_CONNECTION *Connection,
                                      DOWNLOAD_FILE_DATA *Record) {
  Fetch->Connection = Connection;
  Fetch->OpenAnswer = TRUE;
  // Its event sets the one-connection download's flag: the part's own flag from now on.
  gBS->CloseEvent(Connection->ResponseToken.Event);
  // Cleared so that, if no new event can be made, the clean-up does not close the old one again.
  Connection->ResponseToken.Event = NULL;
  if (EFI_ERROR(CreateTokenEvent(&Connection->ResponseToken, HttpTokenDoneNotify, FlagOf(&Connection->ResponseDone),
                                 &Connection->ResponseMessage))) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: CreateEvent Failed\n");
    return CutShort(Fetch, NETWORK_GENERIC_ERROR);
  }
  return AskNextPiece(Fetch, Record);
}

BOOLEAN PartTokenDone(CONST DOWNLOAD_PART_FETCH *Fetch) {
  CONST DOWNLOAD_CONNECTION *C = Fetch->Connection;
  switch (Fetch->Stage) {
    case PartRequesting: return C->RequestDone;
    case PartAnswering:
    case PartReceiving: return C->ResponseDone;
    default: return FALSE;
  }
}

// Call it only once PartTokenDone is TRUE: token statuses are preset to EFI_SUCCESS, so a call
// still running would pass for a finished one.
DOWNLOAD_PART_STEP AdvancePart(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_FILE_DATA *Record, UINTN *Pieces) {
  switch (Fetch->Stage) {
    case PartRequesting: return AskFirstResponse(Fetch);
    case PartAnswering: return ReceiveAnswer(Fetch, Record);
    case PartReceiving: return ReceivePiece(Fetch, Record, Pieces);
    default: return PartGoesOn;
  }
}

DOWNLOAD_PART_STEP TimeOutPart(DOWNLOAD_PART_FETCH *Fetch) {
  DOWNLOAD_CONNECTION *C = Fetch->Connection;
  // Only the request stage waits on the request token; a part waiting for an answer or a piece
  // waits on the response token.
  EFI_HTTP_TOKEN *Token = Fetch->Stage == PartRequesting ? &C->RequestToken : &C->ResponseToken;
  EFI_STATUS Status = C->Child.Http->Cancel(C->Child.Http, Token);
  DEBUG_LOG(u"DEBUG: FileDownloader(): Part %d: ERROR: Poll TIMEOUT: Host Not Responding, canceled. Status = %d\n",
            (UINT32)Fetch->Index, Status);
  // The connection stays open and Stage unchanged; StopPart does the closing.
  return CutShort(Fetch, NETWORK_TIMEOUT_ERROR);
}

// Also closes a connection taken over from the open answer, then points back to Own so that the
// next start does not use it. The part's byte count is untouched, and in PartPaused PartTokenDone
// stays FALSE.
VOID StopPart(DOWNLOAD_PART_FETCH *Fetch) {
  CloseDownloadConnection(Fetch->Connection);
  Fetch->Connection = &Fetch->Own;
  Fetch->OpenAnswer = FALSE;
  Fetch->Stage = PartPaused;
  Fetch->Ticks = 0;
}
