// One interface put on DHCP: a link check, the policy change and the wait for an address, with
// a countdown on status row 2 of the dialog.
#pragma once
#include "net/InterfaceList.h"

// FALSE until an interface has obtained an address; cleared whenever one is about to be put on
// DHCP, and by the main flow when a flow returns to the menu.
extern BOOLEAN gNicConfigured;

// EFI_SUCCESS: the interface has an address (gNicConfigured TRUE). EFI_TIMEOUT: no address
// within 14 polls, a second apart. EFI_NO_MEDIA: no link, found at once, with the policy left
// as it was. Any other error: media detection, the timer, the policy change, the interface
// information or memory failed. The policy stays DHCP after a policy change, whatever the
// result. IfInfo may be replaced by a larger buffer; it is never left NULL.
EFI_STATUS IfConfigSetDhcpPolicy(IFCONFIG_INTERFACE_BLOCK *IfCb);
