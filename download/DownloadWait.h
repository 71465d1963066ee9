// The downloader's wait for an HTTP token: polling, clock-second ticks, the heartbeat of the
// first response and the cancel check of later pieces. Nothing blocks on an event.
#pragma once
#include "download/DownloadStatusRow.h"
#include "platform/Uefi.h"

// One turn of the transfer: the downloader passes its HTTP protocol's Poll.
typedef EFI_STATUS (*DOWNLOAD_POLL_FUNCTION)(VOID *Context);

typedef enum {
  DownloadWaitRequest,        // the Request call's token
  DownloadWaitFirstResponse,  // the first Response call: "\r<heartbeat>  0%" at every tick
  DownloadWaitLaterPiece,     // a later Response call: the F6 check when the wait ends
} DOWNLOAD_WAIT_KIND;

typedef enum {
  DownloadWaitDone,       // the done flag was set
  DownloadWaitTimedOut,   // ten ticks went by first
  DownloadWaitCancelled,  // later piece: F6 was read when the wait ended (done or not)
} DOWNLOAD_WAIT_OUTCOME;

// A tick is a change of the clock's Second; the wait times out at the tenth.
#define DOWNLOAD_WAIT_TICKS 10
#define DOWNLOAD_WAIT_STALL_MICROSECONDS 80
// With no readable clock a tick is this many turns without one (two seconds of stalls), so
// that a wait always ends.
#define DOWNLOAD_WAIT_TURNS_PER_TICK_WITHOUT_CLOCK 25000

// Waits until *Done is set or the wait times out, calling Poll(PollContext) every turn.
// Returns the status of the first clock reading when it fails for a request or a first
// response wait (nothing is waited for, *Outcome is untouched); EFI_SUCCESS otherwise.
// A StatusRow is handed every clock reading the wait makes.
EFI_STATUS DownloadWait(DOWNLOAD_WAIT_KIND Kind, volatile BOOLEAN *Done, DOWNLOAD_POLL_FUNCTION Poll,
                        VOID *PollContext, DOWNLOAD_WAIT_OUTCOME *Outcome, DOWNLOAD_STATUS_ROW *StatusRow = NULL);

// The clock as a wait sees it: the reading of the last tick, and the turns since the clock
// last answered. The waits of a download in parts, one for each part, share one.
typedef struct {
  EFI_TIME Baseline;
  BOOLEAN HaveBaseline;
  UINTN TurnsWithoutClock;
} DOWNLOAD_WAIT_CLOCK;

// The first reading, handed to a StatusRow; its status (the clock then has no baseline).
EFI_STATUS StartDownloadWaitClock(DOWNLOAD_WAIT_CLOCK *Clock, DOWNLOAD_STATUS_ROW *StatusRow);

// Whether this turn is a tick: the clock's Second changed since the baseline (which then
// moves), or, while the clock cannot be read, enough turns went by without a reading. When the
// wait began without a reading, the first reading becomes the baseline. A StatusRow is handed
// every reading.
BOOLEAN DownloadWaitTick(DOWNLOAD_WAIT_CLOCK *Clock, DOWNLOAD_STATUS_ROW *StatusRow);
