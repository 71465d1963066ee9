// The log file \MorvexLog\boot.log, kept open from one message to the next. Every message is
// appended after the file's last byte and flushed, so it is on the stick when the call returns,
// whatever comes next (a reset, another image, the stick pulled). A file whose stick has gone
// is closed, and the message goes to the log volume found now, if there is one.
#pragma once
#include "platform/Uefi.h"

// Appends Length bytes to the log file. *Refused tells whether there is no log file because a
// volume with the log directory refused it (LogVolume.h). A message that cannot be written is
// lost without a word.
VOID AppendToLogFile(const CHAR8 *Bytes, UINTN Length, BOOLEAN *Refused);

// Closes the log file if it is open: at every end of the application (the reset, the return to
// the firmware). A later message opens it again.
VOID CloseLogFile();
