// What the main flow shows when an operation started from the menu returns with a failure.
#pragma once
#include "platform/Uefi.h"

// Characters of a failure message buffer, the terminator included.
#define FAILURE_MESSAGE_CHARACTERS 200

// Copies the message of Code into Buffer (FAILURE_MESSAGE_CHARACTERS). Every code without a
// message of its own, 8 and 10 included, gives "Unknown Error.".
VOID GetFailureMessage(UINT32 Code, CHAR16 *Buffer);

// The message of FailureCode on status row 3 of the dialog, through StatusLine (an
// 80-character buffer, zeroed again afterwards).
VOID DrawFailureMessage(UINT32 FailureCode, CHAR16 *StatusLine);

// DrawFailureMessage, then 1.5 s for the user to read it; keys typed meanwhile are dropped,
// and the interface must be brought up again by the next network operation.
VOID ShowFailureMessage(UINT32 FailureCode, CHAR16 *StatusLine);
