// Loaded image protocols (UEFI Specification 2.10, section 9.1 and 9.2).
#pragma once
#include "platform/uefi/SystemTable.h"

#define EFI_LOADED_IMAGE_PROTOCOL_GUID {0x5b1b31a1, 0x9562, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}}
#define EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID {0xbc62157e, 0x3e33, 0x4fec, {0x99, 0x20, 0x2d, 0x3b, 0x36, 0xd7, 0x50, 0xdf}}
inline constexpr EFI_GUID gEfiLoadedImageProtocolGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
inline constexpr EFI_GUID gEfiLoadedImageDevicePathProtocolGuid = EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID;

#define EFI_LOADED_IMAGE_PROTOCOL_REVISION 0x1000

typedef struct _EFI_LOADED_IMAGE_PROTOCOL {
  // The GUID the interface is installed under (platform/kit/Protocol.h).
  static constexpr const EFI_GUID &Guid = gEfiLoadedImageProtocolGuid;
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  VOID *Reserved;
  UINT32 LoadOptionsSize;  // in bytes
  VOID *LoadOptions;
  VOID *ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  EFI_IMAGE_UNLOAD Unload;
} EFI_LOADED_IMAGE_PROTOCOL;

// The loaded image device path protocol: the image's device path, under a GUID of its own.
struct EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL : EFI_DEVICE_PATH_PROTOCOL {
  static constexpr const EFI_GUID &Guid = gEfiLoadedImageDevicePathProtocolGuid;
};
