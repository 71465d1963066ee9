// A free of a pool buffer with its trace line in front, as every owned buffer gets.
#pragma once
#include "platform/Uefi.h"

// The "Free: " line for Owner ("Function() Variable"), then FreePool; NULL does nothing.
VOID FreeTraced(const CHAR16 *Owner, VOID *Buffer);
