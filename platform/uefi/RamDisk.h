// RAM disk protocol, the RAM disk types and the RAM disk device path node (UEFI
// Specification 2.10, sections 10.3.5.9 and 13.20).
#pragma once
#include "platform/uefi/DevicePath.h"

#define EFI_RAM_DISK_PROTOCOL_GUID                                                 \
  {                                                                                \
    0xab38a0df, 0x6873, 0x44a9, { 0x87, 0xe6, 0xd4, 0xeb, 0x56, 0x14, 0x84, 0x49 } \
  }
inline constexpr EFI_GUID gEfiRamDiskProtocolGuid = EFI_RAM_DISK_PROTOCOL_GUID;

// The disk types of a RAM disk node.
#define EFI_VIRTUAL_DISK_GUID                                                      \
  {                                                                                \
    0x77AB535A, 0x45FC, 0x624B, { 0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E } \
  }
#define EFI_VIRTUAL_CD_GUID                                                        \
  {                                                                                \
    0x3D5ABD30, 0x4175, 0x87CE, { 0x6D, 0x64, 0xD2, 0xAD, 0xE5, 0x23, 0xC4, 0xBB } \
  }
#define EFI_PERSISTENT_VIRTUAL_DISK_GUID                                           \
  {                                                                                \
    0x5CEA02C9, 0x4D07, 0x69D3, { 0x26, 0x9F, 0x44, 0x96, 0xFB, 0xE0, 0x96, 0xF9 } \
  }
#define EFI_PERSISTENT_VIRTUAL_CD_GUID                                             \
  {                                                                                \
    0x08018188, 0x42CD, 0xBB48, { 0x10, 0x0F, 0x53, 0x87, 0xD5, 0x3D, 0xED, 0x3D } \
  }
inline constexpr EFI_GUID gEfiVirtualDiskGuid = EFI_VIRTUAL_DISK_GUID;
inline constexpr EFI_GUID gEfiVirtualCdGuid = EFI_VIRTUAL_CD_GUID;
inline constexpr EFI_GUID gEfiPersistentVirtualDiskGuid = EFI_PERSISTENT_VIRTUAL_DISK_GUID;
inline constexpr EFI_GUID gEfiPersistentVirtualCdGuid = EFI_PERSISTENT_VIRTUAL_CD_GUID;

#pragma pack(push, 1)
// Media node of subtype MEDIA_RAM_DISK_DP. The addresses are 64-bit values split in two
// halves, low first; EndingAddr is the disk's last byte.
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 StartingAddr[2];
  UINT32 EndingAddr[2];
  EFI_GUID TypeGuid;
  UINT16 Instance;
} MEDIA_RAM_DISK_DEVICE_PATH;

// Media node of subtype MEDIA_CDROM_DP: one boot entry of an El Torito catalog.
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 BootEntry;
  UINT64 PartitionStart;  // in the medium's logical blocks
  UINT64 PartitionSize;
} CDROM_DEVICE_PATH;
#pragma pack(pop)

static_assert(sizeof(MEDIA_RAM_DISK_DEVICE_PATH) == 38, "RAM disk node");
static_assert(sizeof(CDROM_DEVICE_PATH) == 24, "CD-ROM node");

// Register: makes a RAM disk of RamDiskSize bytes at RamDiskBase and answers its device path,
// which belongs to the driver. Unregister: removes the disk that DevicePath names.
typedef EFI_STATUS(EFIAPI *EFI_RAM_DISK_REGISTER_RAMDISK)(UINT64 RamDiskBase, UINT64 RamDiskSize, EFI_GUID *RamDiskType,
                                                          EFI_DEVICE_PATH_PROTOCOL *ParentDevicePath,
                                                          EFI_DEVICE_PATH_PROTOCOL **DevicePath);
typedef EFI_STATUS(EFIAPI *EFI_RAM_DISK_UNREGISTER_RAMDISK)(EFI_DEVICE_PATH_PROTOCOL *DevicePath);

typedef struct _EFI_RAM_DISK_PROTOCOL {
  // The GUID the interface is installed under (platform/kit/Protocol.h).
  static constexpr const EFI_GUID &Guid = gEfiRamDiskProtocolGuid;
  EFI_RAM_DISK_REGISTER_RAMDISK Register;
  EFI_RAM_DISK_UNREGISTER_RAMDISK Unregister;
} EFI_RAM_DISK_PROTOCOL;
