// Typed access to protocol interfaces. Each interface type names the GUID it is installed
// under as its constant Guid, so a call names only the type of the pointer it fills. A
// firmware answering success without an interface is answered as EFI_NOT_FOUND here: no
// caller sees a success with a NULL interface. On an error the pointer is NULL.
#pragma once
#include "platform/Firmware.h"

// The status of a HandleProtocol, LocateProtocol or OpenProtocol call that left *Interface:
// EFI_NOT_FOUND for a success without an interface, and *Interface NULL on every error.
EFI_STATUS CheckedInterface(EFI_STATUS Status, VOID **Interface);

template <typename Protocol>
EFI_STATUS HandleProtocolOf(EFI_HANDLE Handle, Protocol **Interface) {
  VOID *Found = NULL;
  EFI_STATUS Status = CheckedInterface(gBS->HandleProtocol(Handle, &Protocol::Guid, &Found), &Found);
  *Interface = static_cast<Protocol *>(Found);
  return Status;
}

template <typename Protocol>
EFI_STATUS LocateProtocolOf(Protocol **Interface) {
  VOID *Found = NULL;
  EFI_STATUS Status = CheckedInterface(gBS->LocateProtocol(&Protocol::Guid, NULL, &Found), &Found);
  *Interface = static_cast<Protocol *>(Found);
  return Status;
}

template <typename Protocol>
EFI_STATUS OpenProtocolOf(EFI_HANDLE Handle, Protocol **Interface, EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                          UINT32 Attributes) {
  VOID *Found = NULL;
  EFI_STATUS Status = CheckedInterface(
      gBS->OpenProtocol(Handle, &Protocol::Guid, &Found, AgentHandle, ControllerHandle, Attributes), &Found);
  *Interface = static_cast<Protocol *>(Found);
  return Status;
}

// TRUE when Handle carries the protocol with an interface.
template <typename Protocol>
BOOLEAN HasProtocol(EFI_HANDLE Handle) {
  Protocol *Interface = NULL;
  return !EFI_ERROR(HandleProtocolOf(Handle, &Interface));
}
