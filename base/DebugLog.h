// The debug log: in debug mode every step, error, allocation and free is one line appended
// at once to \MorvexLog\boot.log on a USB-attached volume. Outside debug mode nothing is
// formatted or written.
#pragma once
#include "platform/Uefi.h"

// TRUE until the start-up's search for the log directory decides.
extern BOOLEAN gDebugMode;

// A log line; arguments are not evaluated outside debug mode.
#define DEBUG_LOG(...)            \
  do {                            \
    if (gDebugMode) {             \
      DebugLogPrint(__VA_ARGS__); \
    }                             \
  } while (0)

// Formats Format (UCS-2) and appends the first 200 characters of the result to the log file,
// each code unit as its low byte; a longer message keeps its line end within the 200. Dropped
// without a word when there is no log volume or no memory. A log volume that refuses its log
// file ends debug mode for the rest of the run (the console says so once).
VOID DebugLogPrint(const CHAR16 *Format, ...);

// The "Allocate: " and "Free: " lines of the tracing conventions, for the pool buffer Owner
// (written as "Function() Variable") at Address.
VOID TraceAllocate(const CHAR16 *Owner, const VOID *Address);
VOID TraceFree(const CHAR16 *Owner, const VOID *Address);

// The title line, then rows of sixteen " %02x" cells (three blanks for the cells past the
// end), each row ended by "\n", then an empty line. At most the first 256 bytes are dumped
// (every cell is a message of its own); a line before the empty one tells how many were left
// out.
VOID DebugLogHexDump(const CHAR16 *Title, const VOID *Data, UINTN Length);

// The firmware memory map, one line a descriptor, and the conventional memory below 4 GiB.
VOID DebugMemoryMapOut();
