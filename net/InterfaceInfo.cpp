/*
 * Turns what Ip4Config2 reports about an interface into texts, a buffer size and an address check;
 * a buffer sized by InterfaceInfoBufferSize always has the last name element that
 * ReadInterfaceInfo writes.
 */
#include "net/InterfaceInfo.h"

#include "base/DebugLog.h"

const CHAR16 *InterfaceLabel(const IFCONFIG_INTERFACE_BLOCK *IfCb) {
  return IfCb->IsWireless ? u"Wireless" : u"Ethernet";
}

const CHAR16 *InterfaceName(const IFCONFIG_INTERFACE_BLOCK *IfCb) {
  return IfCb->IfInfo == NULL ? u"" : IfCb->IfInfo->Name;
}

UINTN InterfaceInfoBufferSize(UINTN Reported) {
  return Reported < sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) ? sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) : Reported;
}

EFI_STATUS ReadInterfaceInfo(EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2, UINTN *IfInfoSize,
                             EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo) {
  EFI_STATUS Status = Ip4Config2->GetData(Ip4Config2, Ip4Config2DataTypeInterfaceInfo, IfInfoSize, IfInfo);
  if (!EFI_ERROR(Status)) {
    // A name that fills the array loses its last character here; otherwise a %ls of it could read
    // past the array.
    IfInfo->Name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE - 1] = 0;
  }
  return Status;
}

BOOLEAN HasStationAddress(const EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo) {
  const UINT8 *Address = IfInfo->StationAddress.Addr;
  return (Address[0] | Address[1] | Address[2] | Address[3]) != 0;
}

VOID LogStationAddress(const EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo) {
  const UINT8 *Address = IfInfo->StationAddress.Addr;
  DEBUG_LOG(u"DEBUG:  PrintStationAddress(): SUCCESS: %d.%d.%d.%d\n", Address[0], Address[1], Address[2], Address[3]);
}
