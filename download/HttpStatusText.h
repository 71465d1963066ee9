// The fixed text of each EFI_HTTP_STATUS_CODE value, for the debug log and the flows' dialogs.
#pragma once
#include "platform/Uefi.h"

// The row of Index (an EFI_HTTP_STATUS_CODE value); "HTTP Unknown Error" above the last one.
CONST CHAR16 *GetHttpStatusText(UINT32 Index);
