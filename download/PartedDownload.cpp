#include "download/PartedDownload.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "download/DownloadCancelKey.h"
#include "download/DownloadPart.h"
#include "download/DownloadWait.h"
#include "download/ProgressLine.h"
#include "download/RunningHash.h"
#include "platform/Firmware.h"

namespace {

// The most bytes the running hash catches up with in one turn (under 2 ms at the firmware's
// 42 MB/s), so that the connections are still polled often enough to keep their frames.
constexpr UINTN HASH_BYTES_PER_TURN = 65536;

struct PARTED_RUN {
  DOWNLOAD_SESSION *Session;
  DOWNLOAD_FILE_DATA *Record;
  DOWNLOAD_PARTS *Parts;
  EFI_HANDLE NicHandle;
  DOWNLOAD_WAIT_CLOCK Clock;
  DOWNLOAD_PART_FETCH Fetch[DOWNLOAD_CONNECTIONS_MAX];
  UINT32 *FailureCode;
  UINT32 *HttpStatus;
  BOOLEAN *RangeIgnored;
};

// The running hash follows the bytes stored from byte 0 without a gap.
VOID CatchUpRunningHash(DOWNLOAD_FILE_DATA *Record, CONST DOWNLOAD_PARTS *Parts, UINTN Most) {
  UINTN Hashed = 0;
  if (RunningHashPrefix(Record, &Hashed) == NULL) {
    return;
  }
  UINTN Prefix = DownloadPartsPrefix(Parts);
  if (Prefix > Hashed) {
    ExtendRunningHash(Record, Hashed, Prefix - Hashed < Most ? Prefix - Hashed : Most);
  }
}

BOOLEAN AllWhole(CONST PARTED_RUN &Run) {
  if (Run.Parts->Unasked < Run.Parts->Total) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Run.Parts->Count; Index++) {
    if (Run.Fetch[Index].Stage != PartWhole) {
      return FALSE;
    }
  }
  return TRUE;
}

// Every part's connection given back, a whole part's kept for its next range too.
VOID StopAllParts(PARTED_RUN &Run) {
  for (UINTN Index = 0; Index < Run.Parts->Count; Index++) {
    StopPart(&Run.Fetch[Index]);
  }
}

// The download's end for all parts: their connections given back, the failure code and the
// HTTP status of the part that ended it.
EFI_STATUS FailAllParts(PARTED_RUN &Run, CONST DOWNLOAD_PART_FETCH *Fetch, EFI_STATUS Status) {
  *Run.FailureCode = Fetch->FailureCode;
  *Run.HttpStatus = Fetch->HttpStatus;
  Run.Record->DownloadCompleted = FALSE;
  StopAllParts(Run);
  return Status;
}

// A part cut short pauses for its retry while the record has one left; else the download fails.
EFI_STATUS RetryPart(PARTED_RUN &Run, DOWNLOAD_PART_FETCH *Fetch) {
  StopPart(Fetch);
  if (Run.Record->PartRetries == 0) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): Part %d: ERROR: no auto-retry left\n", (UINT32)Fetch->Index);
    return FailAllParts(Run, Fetch, EFI_ABORTED);
  }
  DEBUG_LOG(u"DEBUG: FileDownloader(): Part %d: auto-retry %d remaining, from byte %ld\n", (UINT32)Fetch->Index,
            (UINT32)Run.Record->PartRetries, (UINT64)DownloadPartNext(Fetch->Part));
  Run.Record->PartRetries--;
  return EFI_SUCCESS;
}

// What a part's step means for the download: EFI_SUCCESS while it goes on.
EFI_STATUS TakeStep(PARTED_RUN &Run, DOWNLOAD_PART_FETCH *Fetch, DOWNLOAD_PART_STEP Step) {
  switch (Step) {
    case PartGoesOn: return EFI_SUCCESS;
    case PartCutShort: return RetryPart(Run, Fetch);
    case PartRangeRefused: return FailAllParts(Run, Fetch, EFI_ABORTED);
    case PartRangeIgnored:
    default:
      *Run.RangeIgnored = TRUE;
      return FailAllParts(Run, Fetch, EFI_ABORTED);
  }
}

// A part that came whole asks its connection for the next range while one is left; else the
// connection is given back.
EFI_STATUS GoOnWithNextRange(PARTED_RUN &Run, DOWNLOAD_PART_FETCH *Fetch) {
  if (Fetch->Stage != PartWhole) {
    return EFI_SUCCESS;
  }
  if (!TakeNextDownloadRange(Run.Parts, Fetch->Part)) {
    StopPart(Fetch);
    Fetch->Stage = PartWhole;
    return EFI_SUCCESS;
  }
  return TakeStep(Run, Fetch, StartNextRange(Fetch, Run.Record, Run.NicHandle));
}

// The clock's tick for every part: a pause that is over starts the part again, a call that
// waited ten ticks is cancelled.
EFI_STATUS CountTick(PARTED_RUN &Run) {
  for (UINTN Index = 0; Index < Run.Parts->Count; Index++) {
    DOWNLOAD_PART_FETCH *Fetch = &Run.Fetch[Index];
    if (Fetch->Stage == PartWhole) {
      continue;
    }
    Fetch->Ticks++;
    DOWNLOAD_PART_STEP Step = PartGoesOn;
    if (Fetch->Stage == PartPaused && Fetch->Ticks >= DOWNLOAD_PART_RETRY_PAUSE_TICKS) {
      Step = StartPart(Fetch, Run.Record, Run.NicHandle);
    } else if (Fetch->Stage != PartPaused && Fetch->Ticks >= DOWNLOAD_WAIT_TICKS) {
      Step = TimeOutPart(Fetch);
    }
    EFI_STATUS Status = TakeStep(Run, Fetch, Step);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// One turn: every pending connection polled, the done tokens taken, the tick counted, F6 read
// when something happened.
EFI_STATUS TurnParts(PARTED_RUN &Run) {
  for (UINTN Index = 0; Index < Run.Parts->Count; Index++) {
    DOWNLOAD_PART_FETCH *Fetch = &Run.Fetch[Index];
    if (Fetch->Stage != PartPaused && Fetch->Stage != PartWhole) {
      PollDownloadConnection(Fetch->Connection);
    }
  }
  BOOLEAN Happened = FALSE;
  for (UINTN Index = 0; Index < Run.Parts->Count; Index++) {
    DOWNLOAD_PART_FETCH *Fetch = &Run.Fetch[Index];
    if (!PartTokenDone(Fetch)) {
      continue;
    }
    Happened = TRUE;
    EFI_STATUS Status = TakeStep(Run, Fetch, AdvancePart(Fetch, Run.Record, &Run.Session->RoundTrips));
    if (!EFI_ERROR(Status)) {
      *Run.HttpStatus = Fetch->HttpStatus;
      Status = GoOnWithNextRange(Run, Fetch);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (DownloadWaitTick(&Run.Clock, &Run.Session->StatusRow)) {
    Happened = TRUE;
    EFI_STATUS Status = CountTick(Run);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Happened && DownloadCancelKeyPressed()) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): User canceled. Every part stopped\n");
    *Run.FailureCode = NETWORK_USER_CANCELED_ERROR;
    StopAllParts(Run);
    return EFI_ABORTED;
  }
  CatchUpRunningHash(Run.Record, Run.Parts, HASH_BYTES_PER_TURN);
  ShowChangedPercent(Run.Session, Run.Record);
  gBS->Stall(DOWNLOAD_WAIT_STALL_MICROSECONDS);
  return EFI_SUCCESS;
}

EFI_STATUS RunParts(PARTED_RUN &Run) {
  StartDownloadWaitClock(&Run.Clock, &Run.Session->StatusRow);
  for (UINTN Index = 0; Index < Run.Parts->Count; Index++) {
    DOWNLOAD_PART_FETCH *Fetch = &Run.Fetch[Index];
    Fetch->Index = Index;
    Fetch->Part = &Run.Parts->Part[Index];
    EFI_STATUS Status = EFI_SUCCESS;
    if (DownloadPartWhole(Fetch->Part)) {
      Fetch->Stage = PartWhole;
      Status = GoOnWithNextRange(Run, Fetch);
    } else if (Fetch->Connection == &Fetch->Own) {
      Status = TakeStep(Run, Fetch, StartPart(Fetch, Run.Record, Run.NicHandle));
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  while (!AllWhole(Run)) {
    EFI_STATUS Status = TurnParts(Run);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  CompleteDownload(Run.Session, Run.Record, *Run.HttpStatus);
  CatchUpRunningHash(Run.Record, Run.Parts, Run.Record->ContentLength);
  return EFI_SUCCESS;
}

VOID LogParts(CONST DOWNLOAD_PARTS *Parts) {
  if (Parts->RangeBytes == Parts->Total / Parts->Count) {
    DEBUG_LOG(u"DEBUG: FileDownloader(): %d parts of %ld bytes, the last one of %ld\n", (UINT32)Parts->Count,
              (UINT64)Parts->RangeBytes, (UINT64)(Parts->Total - (Parts->Count - 1) * Parts->RangeBytes));
  } else {
    DEBUG_LOG(u"DEBUG: FileDownloader(): %d parts at once, in ranges of %ld bytes one after another, %ld bytes\n",
              (UINT32)Parts->Count, (UINT64)Parts->RangeBytes, (UINT64)Parts->Total);
  }
}

}  // namespace

EFI_STATUS DownloadRestInParts(DOWNLOAD_SESSION *Session, DOWNLOAD_FILE_DATA *Record, EFI_HANDLE NicHandle,
                               UINT32 *FailureCode, UINT32 *HttpStatus, BOOLEAN *RangeIgnored) {
  PARTED_RUN Run{Session, Record, CutDownloadParts(Record, DownloadConnections()), NicHandle, {}, {},
                 FailureCode, HttpStatus, RangeIgnored};
  if (Run.Parts == NULL) {
    *FailureCode = NETWORK_GENERIC_ERROR;
    DEBUG_LOG(u"DEBUG: FileDownloader(): ERROR: AllocateZeroPool for the parts failed\n");
    return EFI_OUT_OF_RESOURCES;
  }
  LogParts(Run.Parts);
  Run.Fetch[0].Index = 0;
  Run.Fetch[0].Part = &Run.Parts->Part[0];
  EFI_STATUS Status = TakeStep(Run, &Run.Fetch[0], TakeOverOpenAnswer(&Run.Fetch[0], &Session->Connection, Record));
  return EFI_ERROR(Status) ? Status : RunParts(Run);
}

EFI_STATUS ResumeDownloadParts(DOWNLOAD_SESSION *Session, DOWNLOAD_FILE_DATA *Record, EFI_HANDLE NicHandle,
                               UINT32 *FailureCode, UINT32 *HttpStatus, BOOLEAN *RangeIgnored) {
  PARTED_RUN Run{Session, Record, RecordDownloadParts(Record), NicHandle, {}, {}, FailureCode, HttpStatus, RangeIgnored};
  EFI_STATUS Status = BuildBootUrl(&Session->Connection.Request, Record, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ShowDownloadStart(Session, Record, Session->Connection.Request.BootUrl);
  LogParts(Run.Parts);
  Session->Percent = DownloadPercent(Record);
  ShowDownloadProgress(Session->Percent);
  DownloadStatusRowStart(&Session->StatusRow, Record);
  LogProgress(Record, Session->Percent);
  return RunParts(Run);
}
