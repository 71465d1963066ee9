// One part of a download in parts on a connection of its own: its ranged request, its answer
// checked against what it asked for, and its pieces stored at their offsets. The steps never
// wait: each is taken when the token it waits for is done (download/PartedDownload.cpp turns
// them over, polls and counts the clock's ticks).
#pragma once
#include "download/DownloadConnection.h"
#include "download/DownloadParts.h"

// The trace name of a part's receive buffer.
constexpr const CHAR16 *PART_BUFFER_OWNER = u"FileDownloader() PartBuffer";

typedef enum {
  PartPaused,      // cut short, waiting for its automatic retry
  PartRequesting,  // the request's token is pending
  PartAnswering,   // the first response's token is pending
  PartReceiving,   // a later response's token is pending
  PartWhole,       // every byte of it is stored; its own connection still open for a next range
} DOWNLOAD_PART_STAGE;

typedef enum {
  PartGoesOn,        // still fetching, or whole
  PartCutShort,      // failed; resumed from its own last byte while retries are left
  PartRangeRefused,  // 416: the download fails at once (it starts over from byte 0)
  PartRangeIgnored,  // 200 or the like: the server sends the whole file, not the part
} DOWNLOAD_PART_STEP;

struct DOWNLOAD_PART_FETCH {
  DOWNLOAD_PART_FETCH() : Own(PART_BUFFER_OWNER) {}

  UINTN Index = 0;
  DOWNLOAD_PART *Part = NULL;
  DOWNLOAD_CONNECTION Own;
  // Own, or the connection whose answer to "bytes=0-" the first part goes on reading.
  DOWNLOAD_CONNECTION *Connection = &Own;
  // The answer runs past the part's last byte (that open answer): the rest of a piece is not
  // stored, and the connection is closed once the part is whole.
  BOOLEAN OpenAnswer = FALSE;
  DOWNLOAD_PART_STAGE Stage = PartPaused;
  UINTN Ticks = 0;  // since the pending call or the pause began
  // Of the last failure, and the status of the last answer.
  UINT32 FailureCode = 0;
  UINT32 HttpStatus = 0;
};

// Opens the part's own connection and sends "Range: bytes=<next>-<last>" of Record.
DOWNLOAD_PART_STEP StartPart(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_FILE_DATA *Record, EFI_HANDLE NicHandle);

// The part, whole, asks for the range it was given next (TakeNextDownloadRange) on its own
// connection with another request, or on a new one when it has none open.
DOWNLOAD_PART_STEP StartNextRange(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_FILE_DATA *Record, EFI_HANDLE NicHandle);

// The first part takes over Connection, whose answer to "bytes=0-" gave its first piece, and
// asks for its next piece (or closes it when the part is whole already).
DOWNLOAD_PART_STEP TakeOverOpenAnswer(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_CONNECTION *Connection,
                                      DOWNLOAD_FILE_DATA *Record);

// Whether the token the part waits for is done.
BOOLEAN PartTokenDone(CONST DOWNLOAD_PART_FETCH *Fetch);

// The step after the done token: the answer's first call, its check, a piece stored and the
// next one asked for. *Pieces counts the later pieces stored.
DOWNLOAD_PART_STEP AdvancePart(DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_FILE_DATA *Record, UINTN *Pieces);

// The pending call ran out of time: cancelled, code 4.
DOWNLOAD_PART_STEP TimeOutPart(DOWNLOAD_PART_FETCH *Fetch);

// Gives back the part's connection (the taken-over one too); the part is Paused.
VOID StopPart(DOWNLOAD_PART_FETCH *Fetch);
