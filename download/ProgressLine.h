// Row 2 of the status dialog while a download runs: the bar and its percentage.
#pragma once
#include "platform/Uefi.h"

// Fills the bar to Percent and draws "<bar> <percent>%" on row 2, the percentage right-aligned
// in two places. Without a bar (its allocation failed) the row shows the percentage alone.
VOID ShowDownloadProgress(UINTN Percent);
