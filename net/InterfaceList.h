// The IPv4 interfaces of the machine: one record per handle with an IPv4 service binding, in
// the order the firmware returned the handles, kept in the list PrivateIfConfig until a flow
// releases it.
#pragma once
#include "platform/Uefi.h"
#include "platform/kit/List.h"
#include "platform/uefi/Ip4Config2.h"

typedef struct {
  EFI_HANDLE NicHandle;  // carries the IPv4 service binding
  BOOLEAN IsWireless;    // the handle also carries the wireless MAC connection II protocol
  EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2;
  EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo;  // pool, IfInfoSize bytes; owned by the block
  EFI_IP4_CONFIG2_POLICY Policy;           // as read at discovery
  UINTN IfInfoSize;
  UINT32 DnsCount;
  // DnsCount addresses; the block is allocated with room for all the firmware reported, and
  // this one spare.
  EFI_IPv4_ADDRESS DnsServers[1];
} IFCONFIG_INTERFACE_BLOCK;

typedef struct {
  LIST_ENTRY Link;
  BOOLEAN IsConfigured;            // the interface the bring-up obtained an address on
  IFCONFIG_INTERFACE_BLOCK *IfCB;  // owned by the record; NULL in the head
} IFCONFIG_PRIVATE_DATA2;

#define IFCONFIG_PRIVATE_FROM_LINK(Entry) BASE_CR(Entry, IFCONFIG_PRIVATE_DATA2, Link)

// The list head, NULL when there is no list.
extern IFCONFIG_PRIVATE_DATA2 *PrivateIfConfig;

// Releases an old list and discovers the interfaces anew. On an error the list holds the
// interfaces recorded before the failure (possibly none) and stays until it is released;
// PrivateIfConfig is NULL only when the head could not be allocated.
EFI_STATUS GetNetworkInterface();

// The discovery into the list of PrivateIfConfig, which must exist. EFI_SUCCESS with an empty
// list when no handle carries the service binding.
EFI_STATUS IfConfigGetInterfaceInfo2();

// Frees the records of the list headed by Private, their blocks and IfInfo buffers, and the
// head. The caller sets PrivateIfConfig to NULL afterwards. The interfaces keep their
// configuration.
VOID PrivateIfConfigCleanup(IFCONFIG_PRIVATE_DATA2 *Private);

// Puts every listed interface back on the static policy, so that the next DHCP request starts
// afresh. No list: nothing happens.
VOID PrivateIfConfigResetAll();
