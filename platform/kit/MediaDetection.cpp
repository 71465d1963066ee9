#include "platform/kit/MediaDetection.h"

#include "platform/Firmware.h"
#include "platform/kit/Protocol.h"
#include "platform/kit/Scope.h"
#include "platform/uefi/AdapterInformation.h"
#include "platform/uefi/SimpleNetwork.h"

namespace {

// The adapter's own handle: the service handle itself when it carries the adapter's protocols
// (as the IPv4 service binding's handle normally does), else the nearest handle on its device
// path with a simple network protocol (a VLAN interface sits on a child of the adapter).
EFI_HANDLE AdapterHandle(EFI_HANDLE ServiceHandle) {
  if (HasProtocol<EFI_ADAPTER_INFORMATION_PROTOCOL>(ServiceHandle) ||
      HasProtocol<EFI_SIMPLE_NETWORK_PROTOCOL>(ServiceHandle)) {
    return ServiceHandle;
  }
  EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
  if (EFI_ERROR(HandleProtocolOf(ServiceHandle, &Remaining))) {
    return ServiceHandle;
  }
  EFI_HANDLE Adapter = NULL;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleNetworkProtocolGuid, &Remaining, &Adapter)) || Adapter == NULL) {
    return ServiceHandle;
  }
  return Adapter;
}

// Each source of the media state answers EFI_NOT_FOUND when the adapter does not offer its
// protocol, else what the protocol told.

// The media state block of the adapter information protocol.
EFI_STATUS MediaStateFromAdapterInformation(EFI_HANDLE Adapter, EFI_STATUS *MediaState) {
  EFI_ADAPTER_INFORMATION_PROTOCOL *Information = NULL;
  EFI_STATUS Status = HandleProtocolOf(Adapter, &Information);
  if (EFI_ERROR(Status)) {
    return EFI_NOT_FOUND;
  }
  PoolPointer<VOID> Block;
  UINTN BlockSize = 0;
  Status = Information->GetInformation(Information, &gEfiAdapterInfoMediaStateGuid, Block.OutPointer(), &BlockSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!Block || BlockSize < sizeof(EFI_ADAPTER_INFO_MEDIA_STATE)) {
    return EFI_DEVICE_ERROR;
  }
  *MediaState = static_cast<const EFI_ADAPTER_INFO_MEDIA_STATE *>(Block.Get())->MediaState;
  return EFI_SUCCESS;
}

EFI_STATUS MediaStateFromSimpleNetwork(EFI_HANDLE Adapter, EFI_STATUS *MediaState) {
  EFI_SIMPLE_NETWORK_PROTOCOL *Network = NULL;
  if (EFI_ERROR(HandleProtocolOf(Adapter, &Network))) {
    return EFI_NOT_FOUND;
  }
  if (Network->Mode == NULL) {
    return EFI_DEVICE_ERROR;
  }
  if (!Network->Mode->MediaPresentSupported) {
    // The adapter cannot tell: count it as linked and let DHCP find out.
    *MediaState = EFI_SUCCESS;
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = Network->GetStatus(Network, NULL, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *MediaState = Network->Mode->MediaPresent ? EFI_SUCCESS : EFI_NO_MEDIA;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS NetLibDetectMediaWaitTimeout(EFI_HANDLE ServiceHandle, UINT64 Timeout, EFI_STATUS *MediaState) {
  if (ServiceHandle == NULL || MediaState == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *MediaState = EFI_SUCCESS;
  if (Timeout != 0) {
    return EFI_UNSUPPORTED;
  }
  EFI_HANDLE Adapter = AdapterHandle(ServiceHandle);
  EFI_STATUS State = EFI_SUCCESS;
  EFI_STATUS Status = MediaStateFromAdapterInformation(Adapter, &State);
  if (EFI_ERROR(Status)) {
    // The adapter information may not cover the media state; the simple network may.
    EFI_STATUS Fallback = MediaStateFromSimpleNetwork(Adapter, &State);
    if (Fallback != EFI_NOT_FOUND || Status == EFI_NOT_FOUND) {
      Status = Fallback;
    }
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *MediaState = State;
  return EFI_SUCCESS;
}
