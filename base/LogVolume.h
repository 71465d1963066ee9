// Finding the log volume: the first USB-attached file system whose root holds \MorvexLog.
// The log file found stays open between messages (LogFile.h); the volume is looked for again
// when there is none, so the stick can be pulled and plugged while the application runs.
#pragma once
#include "platform/Uefi.h"

// TRUE when the device path holds a USB messaging node. A node shorter than its own header
// ends the walk like the end of the path.
BOOLEAN IsUsbDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);

// TRUE once a log volume refused its log file and the console said so: it says so once a run.
extern BOOLEAN gLogOpenFailureShown;

// The log file \MorvexLog\boot.log of the first log volume on which it opens for reading and
// writing (created when missing), or NULL. *Refused tells whether a volume with the log
// directory could not open it (a read-only file, a write-protected stick, a directory that is
// a file). The caller closes the file.
EFI_FILE_PROTOCOL *GetUsbFileHandle(BOOLEAN *Refused);

// TRUE when some USB-attached volume has the log directory.
BOOLEAN LogDirectoryExists();
