// Start-up step: copies the image's load options and decides debug mode from the log
// directory.
#pragma once
#include "platform/Uefi.h"

// Characters the copy of the load options holds at most, the terminator included.
#define COMMAND_LINE_CHARACTERS 200

VOID Initialize();
