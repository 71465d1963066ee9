// The text of a download's status row: the bytes so far and the total, the rate and the time
// left, as in "12.3 MB of 92.5 MB, 3.5 MB/s, 0:23 left".
//
// Sizes are in decimal units (1 kB = 1000 bytes, 1 MB = 10^6 bytes, on to EB), cut rather than
// rounded, so that a download short of its end never shows the total: one decimal below 100 of
// the unit, whole units from 100 on, whole bytes below 1 kB. The time left is rounded up and
// shown as M:SS, or H:MM:SS from an hour on. Whatever the figures, the text fits a dialog row.
#pragma once
#include "platform/Uefi.h"
#include "ui/Dialog.h"

typedef struct {
  UINT64 Downloaded;
  UINT64 Total;           // 0: the length is not known yet, the bytes so far are shown alone
  BOOLEAN HaveRate;       // FALSE: neither rate nor time left
  UINT64 BytesPerSecond;  // 0 is shown as a rate, without a time left
} DOWNLOAD_STATUS_FIGURES;

VOID FormatDownloadStatus(CHAR16 (&Line)[STATUS_LINE_CHARACTERS], CONST DOWNLOAD_STATUS_FIGURES *Figures);
