// Whether the application itself was booted over Wi-Fi, decided once at start-up.
#pragma once
#include "platform/Uefi.h"

// TRUE when the loaded image's device path holds a Wi-Fi node; the application variant of the
// bring-up then accepts wireless interfaces only, until the user asks for a retry.
extern BOOLEAN gWirelessSelected;

// Sets gWirelessSelected from the text form of the loaded image's device path: TRUE when it
// contains "Wi-Fi" in exactly that case. No device path, no to-text protocol or no text: FALSE.
VOID IsWirelessSelected();
