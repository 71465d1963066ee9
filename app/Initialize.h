// Start-up step: copies the image's load options and decides debug mode from the log
// directory.
#pragma once
#include "platform/Uefi.h"

// Characters the copy of the load options holds at most, the terminator included.
#define COMMAND_LINE_CHARACTERS 200

VOID Initialize();

// The first steps of every image made of the application's objects (the application, the
// test harnesses, the benchmarks' HTTP reference): the firmware pointers, the image handle, and
// no watchdog to reset the machine in the middle of a long download.
VOID EnterImage(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
