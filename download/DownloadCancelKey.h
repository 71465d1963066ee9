// The user's cancel key during a download.
#pragma once
#include "platform/Uefi.h"

// Reads one keystroke from the console input, if one waits. TRUE when it is F6 (with no
// character); any other keystroke is consumed and ignored.
BOOLEAN DownloadCancelKeyPressed();
