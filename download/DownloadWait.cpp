/*
 * Turns a polling loop into a wait bounded by clock ticks. DownloadWait takes a first reading as
 * baseline, then polls, asks DownloadWaitTick whether a second has passed, and stalls briefly,
 * until the flag is set or the ticks run out. The clock state lives in a DOWNLOAD_WAIT_CLOCK,
 * which must go through StartDownloadWaitClock before its first tick.
 */
#include "download/DownloadWait.h"

#include "download/DownloadCancelKey.h"
#include "download/ProgressBar.h"
#include "platform/Firmware.h"
#include "platform/kit/Print.h"

namespace {

// The console's sign of life while the first answer is awaited: one full cell, 49 blanks, 0 %.
VOID PrintHeartbeat() {
  CHAR16 Text[PROGRESS_BAR_CELLS + 1];
  Text[0] = PROGRESS_BAR_FULL_CELL;
  for (UINTN Cell = 1; Cell < PROGRESS_BAR_CELLS; Cell++) {
    Text[Cell] = u' ';
  }
  Text[PROGRESS_BAR_CELLS] = 0;
  Print(u"\r%s %2d%%", Text, 0);
}

}  // namespace

EFI_STATUS StartDownloadWaitClock(DOWNLOAD_WAIT_CLOCK *Clock, DOWNLOAD_STATUS_ROW *StatusRow) {
  *Clock = {};
  EFI_STATUS Status = gRT->GetTime(&Clock->Baseline, NULL);
  Clock->HaveBaseline = !EFI_ERROR(Status);
  if (Clock->HaveBaseline && StatusRow != NULL) {
    DownloadStatusRowClock(StatusRow, &Clock->Baseline);
  }
  return Status;
}

BOOLEAN DownloadWaitTick(DOWNLOAD_WAIT_CLOCK *Clock, DOWNLOAD_STATUS_ROW *StatusRow) {
  EFI_TIME Now = {};
  if (EFI_ERROR(gRT->GetTime(&Now, NULL))) {
    // Only failed readings in a row count, as a successful one sets the count back to zero.
    Clock->TurnsWithoutClock++;
    if (Clock->TurnsWithoutClock < DOWNLOAD_WAIT_TURNS_PER_TICK_WITHOUT_CLOCK) {
      return FALSE;
    }
    Clock->TurnsWithoutClock = 0;
    return TRUE;
  }
  Clock->TurnsWithoutClock = 0;
  if (StatusRow != NULL) {
    DownloadStatusRowClock(StatusRow, &Now);
  }
  // Any difference is one tick: 59 to 0 counts, and so does a jump of several seconds.
  BOOLEAN Tick = Clock->HaveBaseline && Now.Second != Clock->Baseline.Second;
  if (Tick || !Clock->HaveBaseline) {
    Clock->Baseline = Now;
    Clock->HaveBaseline = TRUE;
  }
  return Tick;
}

EFI_STATUS DownloadWait(DOWNLOAD_WAIT_KIND Kind, volatile BOOLEAN *Done, DOWNLOAD_POLL_FUNCTION Poll,
                        VOID *PollContext, DOWNLOAD_WAIT_OUTCOME *Outcome, DOWNLOAD_STATUS_ROW *StatusRow) {
  DOWNLOAD_WAIT_CLOCK Clock;
  EFI_STATUS Status = StartDownloadWaitClock(&Clock, StatusRow);
  // A later piece is awaited even without a clock; ticks then come from counted turns, 25000
  // stalls of 80 microseconds each.
  if (EFI_ERROR(Status) && Kind != DownloadWaitLaterPiece) {
    return Status;
  }
  UINTN Ticks = 0;
  // A flag that is already set ends the wait without a single poll.
  while (!*Done && Ticks < DOWNLOAD_WAIT_TICKS) {
    Poll(PollContext);
    if (DownloadWaitTick(&Clock, StatusRow)) {
      Ticks++;
      if (Kind == DownloadWaitFirstResponse) {
        PrintHeartbeat();
      }
    }
    gBS->Stall(DOWNLOAD_WAIT_STALL_MICROSECONDS);
  }
  *Outcome = *Done ? DownloadWaitDone : DownloadWaitTimedOut;
  // The key is read after the outcome is set, so a cancel overrides both a finished piece and a
  // time-out.
  if (Kind == DownloadWaitLaterPiece && DownloadCancelKeyPressed()) {
    *Outcome = DownloadWaitCancelled;
  }
  return EFI_SUCCESS;
}
