// An interface's information as the firmware reports it, and how the status texts name it.
#pragma once
#include "net/InterfaceList.h"

// "Wireless" or "Ethernet".
const CHAR16 *InterfaceLabel(const IFCONFIG_INTERFACE_BLOCK *IfCb);

// The firmware's name of the interface; empty when its information is missing.
const CHAR16 *InterfaceName(const IFCONFIG_INTERFACE_BLOCK *IfCb);

// Bytes to allocate for interface information of the Reported size: never less than the
// structure, whatever the firmware says, so that its fields can always be read.
UINTN InterfaceInfoBufferSize(UINTN Reported);

// Reads the interface information into IfInfo, which holds *IfInfoSize bytes; the results of
// GetData. On success the name is cut to its array, so that it is always terminated.
EFI_STATUS ReadInterfaceInfo(EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2, UINTN *IfInfoSize,
                             EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo);

// The address is set (not 0.0.0.0).
BOOLEAN HasStationAddress(const EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo);

// The log line of an address: "DEBUG:  PrintStationAddress(): SUCCESS: a.b.c.d".
VOID LogStationAddress(const EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo);
