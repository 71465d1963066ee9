// The application's start-up, menu loop and exit path.
#pragma once
#include "platform/Uefi.h"

// Runs after EnterImage (app/Initialize.h). Returns only EFI_OUT_OF_RESOURCES, when the
// download registry cannot be created; every other run ends in a cold reset.
EFI_STATUS UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
