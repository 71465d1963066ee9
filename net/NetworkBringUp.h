// The network bring-up of the flows: discovers the interfaces, puts the accepted ones on DHCP
// one after the other until one obtains an address, and offers a retry when none does.
#pragma once
#include "platform/Uefi.h"

typedef enum {
  BringUpApplication,  // the EFI application sequence: wireless only while booted over Wi-Fi
  BringUpRecovery,     // the ISO recovery sequence: wired, and wireless in the Wi-Fi deploy mode
} BRING_UP_VARIANT;

// EFI_SUCCESS: an interface has an address and is marked IsConfigured in PrivateIfConfig;
// gNicConfigured is TRUE. Otherwise the bring-up gave up (the discovery failed, or the user
// pressed Esc at the retry prompt) with the status of the last network step, and *FailureCode
// tells why: NETWORK_GENERIC_ERROR (no interface was tried, or the discovery failed),
// NETWORK_DEVICE_NOT_FOUND_ERROR (DHCP timed out), NETWORK_TIMEOUT_ERROR (no link) or
// NETWORK_UNKNOWN_ERROR, of the last interface tried. Writes status rows 1 to 3 of the dialog,
// which the caller has drawn.
EFI_STATUS BringUpNetwork(BRING_UP_VARIANT Variant, UINT32 *FailureCode);
