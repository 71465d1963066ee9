#include "net/DhcpPolicy.h"

#include "base/DebugLog.h"
#include "base/Fprint.h"
#include "net/InterfaceInfo.h"
#include "net/OneSecondTimer.h"
#include "base/TracedPool.h"
#include "platform/kit/MediaDetection.h"
#include "platform/kit/Memory.h"
#include "ui/Dialog.h"

BOOLEAN gNicConfigured = FALSE;

namespace {

constexpr UINT32 kPolls = 14;

// Replaces IfInfo by a zeroed buffer of Needed bytes. The old buffer goes only once the new
// one is there, so that the block always has information of the size it says.
EFI_STATUS GrowInterfaceInfo(IFCONFIG_INTERFACE_BLOCK *IfCb, UINTN Needed) {
  // A firmware that asks for no more room than it has would have the poll repeat forever.
  if (Needed <= IfCb->IfInfoSize) {
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Size = InterfaceInfoBufferSize(Needed);
  TracedPool<EFI_IP4_CONFIG2_INTERFACE_INFO> Grown(TracedAs(u"IfConfigSetDhcpPolicy() IfCb->IfInfo"), Size);
  if (!Grown) {
    DEBUG_LOG(u"DEBUG: IfConfigSetDhcpPolicy(): ERROR: AllocateZeroPool #2 for GetData() failed\n");
    return EFI_OUT_OF_RESOURCES;
  }
  // The repeated poll shows the name before the firmware has filled the new buffer.
  CopyMem(Grown->Name, IfCb->IfInfo->Name, sizeof(Grown->Name));
  TraceFree(u"IfConfigSetDhcpPolicy() IfCb->IfInfo", IfCb->IfInfo);
  FreePool(IfCb->IfInfo);
  IfCb->IfInfo = Grown.Release();
  IfCb->IfInfoSize = Size;
  return EFI_SUCCESS;
}

VOID ShowCountdown(const IFCONFIG_INTERFACE_BLOCK *IfCb, UINT32 Seconds) {
  CHAR16 StatusText[STATUS_LINE_CHARACTERS];
  ZeroMem(StatusText, sizeof(StatusText));
  Char16Fprint(StatusText, u"%ls [%ls]: Obtaining IP address. Waiting for %d sec.", InterfaceLabel(IfCb),
               InterfaceName(IfCb), Seconds);
  DrawDialogSmallThreeRows(StatusText, 2);
}

// Polls the interface information until it holds an address, a second apart.
EFI_STATUS WaitForAddress(IFCONFIG_INTERFACE_BLOCK *IfCb, OneSecondTimer &Timer) {
  UINT32 Seconds = kPolls;
  for (;;) {
    ShowCountdown(IfCb, Seconds);
    UINTN Size = IfCb->IfInfoSize;
    EFI_STATUS Status = ReadInterfaceInfo(IfCb->Ip4Config2, &Size, IfCb->IfInfo);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      DEBUG_LOG(u"DEBUG: IfConfigSetDhcpPolicy(): ERROR: GetData() failed w/ EFI_BUFFER_TOO_SMALL\n");
      Status = GrowInterfaceInfo(IfCb, Size);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      continue;  // the same second again, at once
    }
    if (EFI_ERROR(Status)) {
      DEBUG_LOG(u"DEBUG: IfConfigSetDhcpPolicy(): ERROR: GetData() Ip4Config2DataTypeInterfaceInfo failed [%d]\n",
                Status);
      return Status;
    }
    if (HasStationAddress(IfCb->IfInfo)) {
      gNicConfigured = TRUE;
      LogStationAddress(IfCb->IfInfo);
      return EFI_SUCCESS;
    }

    Status = Timer.Wait();
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Seconds--;
    DEBUG_LOG(
        u"DEBUG: IfConfigSetDhcpPolicy(): GetData() Ip4Config2DataTypeInterfaceInfo w/ no IP assigned, go to "
        u"next try #[%d]\n",
        Seconds);
    if (Seconds == 0) {
      return EFI_TIMEOUT;
    }
  }
}

EFI_STATUS SetDhcpPolicy(IFCONFIG_INTERFACE_BLOCK *IfCb) {
  if (IfCb == NULL || IfCb->Ip4Config2 == NULL || IfCb->IfInfo == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS MediaState = EFI_SUCCESS;
  EFI_STATUS Status = NetLibDetectMediaWaitTimeout(IfCb->NicHandle, 0, &MediaState);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: IfConfigSetDhcpPolicy(): ERROR: NetLibDetectMediaWaitTimeout() API failed [%d] Media [%d]\n",
              Status, MediaState);
    return Status;
  }
  if (MediaState == EFI_NO_MEDIA) {
    DEBUG_LOG(u"DEBUG: IfConfigSetDhcpPolicy(): ERROR: NetLibDetectMediaWaitTimeout() failed [%d] Media [%d]\n", Status,
              MediaState);
    return EFI_NO_MEDIA;
  }

  gNicConfigured = FALSE;
  OneSecondTimer Timer;
  Status = Timer.Create();
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: IfConfigSetDhcpPolicy(): ERROR: Could not create Timer event\n");
    return Status;
  }
  Status = Timer.Wait();
  if (EFI_ERROR(Status)) {
    return Status;
  }

  EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyDhcp;
  Status = IfCb->Ip4Config2->SetData(IfCb->Ip4Config2, Ip4Config2DataTypePolicy, sizeof(Policy), &Policy);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: IfConfigSetDhcpPolicy(): ERROR: SetData() EFI_IP4_CONFIG2_POLICY failed\n");
    return Status;
  }
  DEBUG_LOG(u"DEBUG: IfConfigSetDhcpPolicy(): SUCCESS SetData() EFI_IP4_CONFIG2_POLICY\n");
  return WaitForAddress(IfCb, Timer);
}

}  // namespace

EFI_STATUS IfConfigSetDhcpPolicy(IFCONFIG_INTERFACE_BLOCK *IfCb) {
  EFI_STATUS Status = SetDhcpPolicy(IfCb);
  DEBUG_LOG(u"DEBUG: IfConfigSetDhcpPolicy(): End [%d]\n", Status);
  return Status;
}
