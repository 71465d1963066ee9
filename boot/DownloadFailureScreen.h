// The screen both flows show when a download failed: the HTTP status, then the advice and the
// retry prompt, and the user's answer.
#pragma once
#include "platform/Uefi.h"

// The text of HttpStatus on status row StatusRow, replaced at once by the advice on rows 1
// and 2 and the prompt on row 3. TRUE when the user pressed R, FALSE for Esc.
BOOLEAN RetryAfterDownloadFailure(UINT32 HttpStatus, UINTN StatusRow);
