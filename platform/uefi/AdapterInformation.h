// Adapter information protocol and its media state record (UEFI Specification 2.10,
// section 11.12).
#pragma once
#include "platform/uefi/Types.h"

// Identifies the protocol itself; the GUID below it identifies one kind of information block,
// passed as InformationType in GetInformation.
#define EFI_ADAPTER_INFORMATION_PROTOCOL_GUID {0xe5dd1403, 0xd622, 0xc24e, {0x84, 0x88, 0xc7, 0x1b, 0x17, 0xf5, 0xe8, 0x02}}
#define EFI_ADAPTER_INFO_MEDIA_STATE_GUID {0xd7c74207, 0xa831, 0x4a26, {0xb1, 0xf5, 0xd1, 0x93, 0x06, 0x5c, 0xe8, 0xb6}}
// Being inline, the constant is one object shared by all source files that include this header,
// which lets the Guid reference below bind to it.
inline constexpr EFI_GUID gEfiAdapterInformationProtocolGuid = EFI_ADAPTER_INFORMATION_PROTOCOL_GUID;
inline constexpr EFI_GUID gEfiAdapterInfoMediaStateGuid = EFI_ADAPTER_INFO_MEDIA_STATE_GUID;

// The state is data inside the block, separate from the status GetInformation returns: a call can
// succeed and still report EFI_NO_MEDIA here. Check the call's status first, then this field.
typedef struct {
  EFI_STATUS MediaState;  // EFI_SUCCESS (media present), EFI_NO_MEDIA or EFI_NOT_READY
} EFI_ADAPTER_INFO_MEDIA_STATE;

// Declared ahead of its definition because the function types below take a pointer to it.
typedef struct _EFI_ADAPTER_INFORMATION_PROTOCOL EFI_ADAPTER_INFORMATION_PROTOCOL;
// InformationBlock is pool memory the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_ADAPTER_INFO_GET_INFO)(EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                      const EFI_GUID *InformationType, VOID **InformationBlock,
                                                      UINTN *InformationBlockSize);
typedef EFI_STATUS(EFIAPI *EFI_ADAPTER_INFO_SET_INFO)(EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                      const EFI_GUID *InformationType, VOID *InformationBlock,
                                                      UINTN InformationBlockSize);
// InfoTypesBufferCount counts GUIDs, not bytes.
typedef EFI_STATUS(EFIAPI *EFI_ADAPTER_INFO_GET_SUPPORTED_TYPES)(EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                                 EFI_GUID **InfoTypesBuffer,
                                                                 UINTN *InfoTypesBufferCount);
// The member order is the binary interface shared with the firmware and must not change. Guid is
// static and takes no space in it.
struct _EFI_ADAPTER_INFORMATION_PROTOCOL {
  // The GUID the interface is installed under (platform/kit/Protocol.h).
  static constexpr const EFI_GUID &Guid = gEfiAdapterInformationProtocolGuid;
  EFI_ADAPTER_INFO_GET_INFO GetInformation;
  EFI_ADAPTER_INFO_SET_INFO SetInformation;
  EFI_ADAPTER_INFO_GET_SUPPORTED_TYPES GetSupportedTypes;
};
