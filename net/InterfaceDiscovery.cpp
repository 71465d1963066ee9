#include "base/DebugLog.h"
#include "net/InterfaceInfo.h"
#include "net/InterfaceList.h"
#include "base/TracedPool.h"
#include "platform/Firmware.h"
#include "platform/kit/Protocol.h"
#include "platform/kit/String.h"
#include "platform/uefi/ServiceBinding.h"
#include "platform/uefi/SimpleNetwork.h"
#include "platform/uefi/WirelessMacConnection2.h"

namespace {

// A size query that answers success has told nothing: the discovery fails rather than go on
// as if it had.
EFI_STATUS FailureOf(EFI_STATUS Status) { return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR; }

VOID LogDnsServers(const IFCONFIG_INTERFACE_BLOCK *IfCb) {
  DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): # of DNS server[%d]\n", IfCb->DnsCount);
  for (UINT32 Index = 0; Index < IfCb->DnsCount; Index++) {
    const UINT8 *Address = IfCb->DnsServers[Index].Addr;
    DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): DNS server[%d] addr %d.%d.%d.%d\n", Index, Address[0], Address[1],
              Address[2], Address[3]);
  }
}

// The interface information of Ip4Config2 into IfInfo, a buffer of its own of *IfInfoSize
// bytes, and its name, type and address in the log.
EFI_STATUS ReadInterfaceInformation(EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2,
                                    TracedPool<EFI_IP4_CONFIG2_INTERFACE_INFO> &IfInfo, UINTN *IfInfoSize) {
  *IfInfoSize = 0;
  EFI_STATUS Status = Ip4Config2->GetData(Ip4Config2, Ip4Config2DataTypeInterfaceInfo, IfInfoSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): ERROR: GetData() EFI_IP4_CONFIG2_INTERFACE_INFO with status [%d]\n",
              Status);
    return FailureOf(Status);
  }
  // *IfInfoSize keeps the buffer's size, whatever size the reading reports.
  *IfInfoSize = InterfaceInfoBufferSize(*IfInfoSize);
  if (IfInfo.Allocate(*IfInfoSize) == NULL) {
    DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): ERROR: AllocateZeroPool() with status [%d]\n",
              EFI_OUT_OF_RESOURCES);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN ReadSize = *IfInfoSize;
  Status = ReadInterfaceInfo(Ip4Config2, &ReadSize, IfInfo.Get());
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): ERROR: GetData() EFI_IP4_CONFIG2_INTERFACE_INFO failed [%d]\n",
              Status);
    return Status;
  }
  DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): INFO: IfInfo->Name [%ls]\n", IfInfo->Name);
  DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): INFO: IfInfo->IfType [%d]\n", IfInfo->IfType);
  if (HasStationAddress(IfInfo.Get())) {
    LogStationAddress(IfInfo.Get());
  } else {
    DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): No IP assigned\n");
  }
  return EFI_SUCCESS;
}

// The bytes of the DNS server list, 0 when there is none.
EFI_STATUS DnsListSize(EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2, UINTN *DnsSize) {
  *DnsSize = 0;
  EFI_STATUS Status = Ip4Config2->GetData(Ip4Config2, Ip4Config2DataTypeDnsServer, DnsSize, NULL);
  if (Status == EFI_NOT_FOUND) {
    *DnsSize = 0;
  } else if (EFI_ERROR(Status) && Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  if (*DnsSize > MAX_UINTN - sizeof(IFCONFIG_INTERFACE_BLOCK)) {
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// The DNS servers into the block, which has room for DnsSize bytes of them.
EFI_STATUS ReadDnsServers(EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2, IFCONFIG_INTERFACE_BLOCK *IfCb, UINTN DnsSize) {
  if (DnsSize == 0) {
    DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): GetData() Ip4Config2DataTypeDnsServer returned zero DNS\n");
    return EFI_SUCCESS;
  }
  UINTN Room = DnsSize;
  EFI_STATUS Status = Ip4Config2->GetData(Ip4Config2, Ip4Config2DataTypeDnsServer, &DnsSize, IfCb->DnsServers);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): ERROR: GetData() Ip4Config2DataTypeDnsServer failed [%d]\n",
              Status);
    return Status;
  }
  // The list may have changed since its size was asked: count what was written.
  IfCb->DnsCount = (UINT32)((DnsSize < Room ? DnsSize : Room) / sizeof(EFI_IPv4_ADDRESS));
  LogDnsServers(IfCb);
  return EFI_SUCCESS;
}

EFI_STATUS ReadPolicy(EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2, IFCONFIG_INTERFACE_BLOCK *IfCb) {
  UINTN PolicySize = sizeof(IfCb->Policy);
  EFI_STATUS Status = Ip4Config2->GetData(Ip4Config2, Ip4Config2DataTypePolicy, &PolicySize, &IfCb->Policy);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG:  IfConfigGetInterfaceInfo2(): ERROR: GetData() Ip4Config2DataTypePolicy failed [%d]\n", Status);
    return Status;
  }
  DEBUG_LOG(u"DEBUG:  IfConfigGetInterfaceInfo2(): SUCCESS: GetData() Ip4Config2DataTypePolicy [%d]\n", IfCb->Policy);
  return EFI_SUCCESS;
}

// Records the interface of one service-binding handle at the end of PrivateIfConfig: its
// information, its block with the DNS servers and the policy, and the list record. On an error
// nothing of this handle stays allocated.
EFI_STATUS RecordInterface(EFI_HANDLE Handle) {
  EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2 = NULL;
  EFI_STATUS Status = HandleProtocolOf(Handle, &Ip4Config2);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): ERROR: HandleProtocol() failed with status [%d]\n", Status);
    return Status;
  }
  TracedPool<EFI_IP4_CONFIG2_INTERFACE_INFO> IfInfo(TracedAs(u"IfConfigGetInterfaceInfo2() IfInfo"));
  UINTN IfInfoSize = 0;
  Status = ReadInterfaceInformation(Ip4Config2, IfInfo, &IfInfoSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN DnsSize = 0;
  Status = DnsListSize(Ip4Config2, &DnsSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  TracedPool<IFCONFIG_INTERFACE_BLOCK> IfCb(TracedAs(u"IfConfigGetInterfaceInfo2() IfCb"),
                                            sizeof(IFCONFIG_INTERFACE_BLOCK) + DnsSize);
  if (!IfCb) {
    DEBUG_LOG(u"IfConfigGetInterfaceInfo2(): ERROR: AllocateZeroPool() with status EFI_OUT_OF_RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  IfCb->IsWireless = HasProtocol<EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL>(Handle);
  DEBUG_LOG(IfCb->IsWireless ? u"DEBUG: IfConfigGetInterfaceInfo2(): This is wifi\n"
                             : u"DEBUG: IfConfigGetInterfaceInfo2(): This is ethernet\n");
  IfCb->NicHandle = Handle;
  IfCb->Ip4Config2 = Ip4Config2;
  IfCb->IfInfoSize = IfInfoSize;
  IfCb->DnsCount = (UINT32)(DnsSize / sizeof(EFI_IPv4_ADDRESS));
  Status = ReadDnsServers(Ip4Config2, IfCb.Get(), DnsSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ReadPolicy(Ip4Config2, IfCb.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }

  TracedPool<IFCONFIG_PRIVATE_DATA2> Record(TracedAs(u"IfConfigGetInterfaceInfo2() newPrivateIfConfig"),
                                            sizeof(IFCONFIG_PRIVATE_DATA2));
  if (!Record) {
    DEBUG_LOG(
        u"DEBUG:  IfConfigGetInterfaceInfo2(): ERROR: IFCONFIG_PRIVATE_DATA2 could not allocate pool "
        u"resources\n");
    return EFI_OUT_OF_RESOURCES;
  }
  IfCb->IfInfo = IfInfo.Release();
  Record->IsConfigured = FALSE;
  Record->IfCB = IfCb.Release();
  InsertTailList(&PrivateIfConfig->Link, &Record.Release()->Link);
  return EFI_SUCCESS;
}

// The network cards the firmware drives (Simple Network Protocol handles), counted by a size
// query so that nothing is allocated for it.
UINTN CountNetworkCards() {
  UINTN Size = 0;
  EFI_STATUS Status = gBS->LocateHandle(ByProtocol, &gEfiSimpleNetworkProtocolGuid, NULL, &Size, NULL);
  return Status == EFI_BUFFER_TOO_SMALL ? Size / sizeof(EFI_HANDLE) : 0;
}

}  // namespace

EFI_STATUS IfConfigGetInterfaceInfo2() {
  if (PrivateIfConfig == NULL) {
    return EFI_NOT_READY;
  }
  UINTN HandleNum = 0;
  TracedPool<EFI_HANDLE> HandleBuffer(FreeTracedAs(u"IfConfigGetInterfaceInfo2() HandleBuffer"));
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiIp4ServiceBindingProtocolGuid, NULL, &HandleNum,
                                              HandleBuffer.OutPointer());
  if (EFI_ERROR(Status) || HandleNum == 0) {
    DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): ERROR: LocateHandleBuffer() failed with status [%d]\n", Status);
    // Cards without IPv4 mean the firmware's network stack is off or did not load (the 2025.02
    // generation loads it only with a random-number source), not that the PC has no card.
    UINTN Cards = CountNetworkCards();
    if (Cards != 0) {
      DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): ERROR: [%d] network card(s) without an IPv4 stack\n", Cards);
    }
    return Status;
  }
  if (!HandleBuffer) {
    DEBUG_LOG(
        u"DEBUG: IfConfigGetInterfaceInfo2(): LocateHandleBuffer() ERROR: EFI_IP4_SERVICE_BINDING_PROTOCOL "
        u"returned HandleBuffer as NULL\n");
    return EFI_NOT_FOUND;
  }
  DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): SUCCESS: LocateHandleBuffer() HandleNum[%d]\n", HandleNum);

  for (UINTN HandleIndex = 0; HandleIndex < HandleNum; HandleIndex++) {
    DEBUG_LOG(u"DEBUG: IfConfigGetInterfaceInfo2(): HandleIndex [%d]\n", HandleIndex);
    Status = RecordInterface(HandleBuffer.Get()[HandleIndex]);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS GetNetworkInterface() {
  DEBUG_LOG(u"DEBUG: GetNetworkInterface() start\n");
  if (PrivateIfConfig != NULL) {
    DEBUG_LOG(u"DEBUG: GetNetworkInterface(): Old PrivateIfConfig not NULL\n");
    PrivateIfConfigCleanup(PrivateIfConfig);
    PrivateIfConfig = NULL;
  }

  DEBUG_LOG(u"DEBUG: GetNetworkInterface(): PrivateIfConfig init\n");
  auto *Head = static_cast<IFCONFIG_PRIVATE_DATA2 *>(AllocateZeroPool(sizeof(IFCONFIG_PRIVATE_DATA2)));
  TraceAllocate(u"GetNetworkInterface() PrivateIfConfig", Head);
  if (Head == NULL) {
    DEBUG_LOG(u"DEBUG: GetNetworkInterface(): ERROR: Could not allocate pool resources\n");
    return EFI_OUT_OF_RESOURCES;
  }
  Head->IsConfigured = FALSE;
  Head->IfCB = NULL;
  InitializeListHead(&Head->Link);
  PrivateIfConfig = Head;

  EFI_STATUS Status = IfConfigGetInterfaceInfo2();
  DEBUG_LOG(u"DEBUG: GetNetworkInterface(): IfConfig() status [%d]\n", Status);
  return Status;
}
