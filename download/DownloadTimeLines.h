// The start and completion lines of a download and the debug line of its duration.
#pragma once
#include "platform/Uefi.h"

// Reads the clock into Time and, when it could be read, draws row 1 "Download Started at
// H:M:S. Press F6 to cancel.". TRUE when the clock was read.
BOOLEAN ShowDownloadStartLine(EFI_TIME *Time);
// The same for row 2, "Download Completed at H:M:S".
BOOLEAN ShowDownloadCompletedLine(EFI_TIME *Time);
// The debug line of the seconds from Start to End; nothing when either reading is missing
// (NULL). Readings on different days count whole days between them.
VOID LogDownloadElapsedTime(const EFI_TIME *Start, const EFI_TIME *End);
// Seconds from 1970-01-01 00:00:00 to the reading (proleptic Gregorian calendar, its time zone
// ignored).
INT64 SecondsSinceEpoch(const EFI_TIME *Time);
