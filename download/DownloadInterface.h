// Which network interface a download goes through.
#pragma once
#include "platform/Uefi.h"

// The NIC handle of the last configured interface in the interface list; for the wired-only
// recovery, wireless interfaces do not count. NULL when none qualifies.
EFI_HANDLE ChooseDownloadInterface();
