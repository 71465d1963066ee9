// The block of the menu's string packages in the form HiiAddPackages takes: a UINT32 with the
// block's length in bytes (these four included), then the en-US and the fr-FR string package.
#pragma once
#include "platform/uefi/Types.h"

extern const UINT8 *const gStringPackageBlock;
