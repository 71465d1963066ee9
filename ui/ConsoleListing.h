// The debug log's listing of the console's text modes and of the graphics modes. It changes
// nothing on the console; the caller runs it in debug mode only.
#pragma once
#include "platform/Uefi.h"

// The current text mode and every mode's geometry, then GetGraphicsMode. Answers the status
// of the last step that gave one.
EFI_STATUS ListConsoleModes();

// The graphics output protocol's current mode and the resolution of each of its modes.
// Answers the status of LocateProtocol when it fails, else of the last QueryMode.
EFI_STATUS GetGraphicsMode();
