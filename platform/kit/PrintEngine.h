// The one formatting engine behind every print function of the kit: a format of either
// width in, text of either width out. Widths are given as character sizes in bytes
// (sizeof(CHAR8) or sizeof(CHAR16)).
#pragma once
#include "platform/uefi/Types.h"

// Formats into Buffer of BufferSize bytes as Print.h describes and returns the number of
// characters written without the terminator.
UINTN FormatText(VOID *Buffer, UINTN BufferSize, UINTN OutputCharSize, const VOID *Format, UINTN FormatCharSize,
                 VA_LIST Marker);
