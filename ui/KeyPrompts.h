// Key input: the wait for one key stroke, and the two prompts the pager and the flows use.
#pragma once
#include "platform/Uefi.h"

// Waits on ConIn->WaitForKey, then reads the key; the status is that of ReadKeyStroke.
EFI_STATUS WaitForKeyStroke(EFI_INPUT_KEY *Key);

// One key: TRUE for "Y" or "y", FALSE for any other key (and for a failed read).
BOOLEAN WaitForYesKey();

// Waits until "R"/"r" (TRUE) or Esc (FALSE); every other key, and a failed read, is ignored.
BOOLEAN WaitForRetryKey();
