// What tells the two variants of the bring-up apart: which interfaces they accept, their log
// lines and the texts of their failure screen.
#pragma once
#include "net/InterfaceList.h"
#include "net/NetworkBringUp.h"

typedef struct {
  const CHAR16 *NotFound;  // row 2 when no interface was tried
  const CHAR16 *Row1;
  const CHAR16 *Row2;
} BRING_UP_FAILURE_SCREEN;

typedef struct {
  // Log lines; each takes the interface name, the success line also the NicHandle.
  const CHAR16 *RejectedLine;
  const CHAR16 *FoundLine;
  const CHAR16 *TimeoutLine;    // and the status
  const CHAR16 *MediaLine;      // and the status
  const CHAR16 *DhcpErrorLine;  // and the status
  const CHAR16 *SuccessLine;
  BOOLEAN (*WiredAccepted)();
  BOOLEAN (*WirelessAccepted)();
  BOOLEAN ClearsWirelessSelectionOnRetry;
} BRING_UP_VARIANT_RECORD;

// NULL for a value that is no variant.
const BRING_UP_VARIANT_RECORD *BringUpVariantRecord(BRING_UP_VARIANT Variant);

BOOLEAN BringUpAccepts(const BRING_UP_VARIANT_RECORD *Record, const IFCONFIG_INTERFACE_BLOCK *IfCb);

// A bring-up that cannot use wireless interfaces says that it wants a wired one.
const BRING_UP_FAILURE_SCREEN *BringUpFailureScreen(const BRING_UP_VARIANT_RECORD *Record);
