// Device path protocol and the node types this system builds or looks for
// (UEFI Specification 2.10, chapter 10). Nodes are byte-aligned in memory.
#pragma once
#include "platform/uefi/Types.h"

#define EFI_DEVICE_PATH_PROTOCOL_GUID {0x09576e91, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}}
inline constexpr EFI_GUID gEfiDevicePathProtocolGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

#pragma pack(push, 1)
// Common header of every node. A path is walked by adding Length to the node's address until an
// end node is met. Length is a byte pair, read as Length[0] + Length[1] * 256, so a node may start
// at an odd address.
typedef struct _EFI_DEVICE_PATH_PROTOCOL {
  // The GUID the interface is installed under (platform/kit/Protocol.h).
  static constexpr const EFI_GUID &Guid = gEfiDevicePathProtocolGuid;
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];  // little-endian, the whole node including this header
} EFI_DEVICE_PATH_PROTOCOL;
#pragma pack(pop)

// A subtype has meaning only together with its type: 0x01 is HW_PCI_DP, ACPI_DP or
// MEDIA_HARDDRIVE_DP depending on Type. Compare both fields.
#define HARDWARE_DEVICE_PATH 0x01
#define HW_PCI_DP 0x01
#define HW_MEMMAP_DP 0x03
#define HW_VENDOR_DP 0x04

#define ACPI_DEVICE_PATH 0x02
#define ACPI_DP 0x01

#define MESSAGING_DEVICE_PATH 0x03
#define MSG_SCSI_DP 0x02
#define MSG_USB_DP 0x05
#define MSG_MAC_ADDR_DP 0x0b
#define MSG_IPv4_DP 0x0c
#define MSG_SATA_DP 0x12
#define MSG_NVME_NAMESPACE_DP 0x17
#define MSG_URI_DP 0x18
#define MSG_WIFI_DP 0x1c

#define MEDIA_DEVICE_PATH 0x04
#define MEDIA_HARDDRIVE_DP 0x01
#define MEDIA_CDROM_DP 0x02
#define MEDIA_VENDOR_DP 0x03
#define MEDIA_FILEPATH_DP 0x04
#define MEDIA_RAM_DISK_DP 0x09

#define END_DEVICE_PATH_TYPE 0x7f
// Ends the whole path, while the instance subtype below only separates one instance from the next.
#define END_ENTIRE_DEVICE_PATH_SUBTYPE 0xff
#define END_INSTANCE_DEVICE_PATH_SUBTYPE 0x01
// An end node is a bare header, so its Length bytes are 4 and 0.
#define END_DEVICE_PATH_LENGTH 4

#pragma pack(push, 1)
// Function precedes Device, the reverse of the usual device.function notation.
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Function;
  UINT8 Device;
} PCI_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 MemoryType;
  EFI_PHYSICAL_ADDRESS StartingAddress;
  EFI_PHYSICAL_ADDRESS EndingAddress;
} MEMMAP_DEVICE_PATH;

// Packed size 4 + 4 + 4 = 12 bytes.
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
} ACPI_HID_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 ParentPortNumber;
  UINT8 InterfaceNumber;
} USB_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_MAC_ADDRESS MacAddress;
  UINT8 IfType;
} MAC_ADDR_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 PartitionNumber;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
  // SignatureType tells how to read these bytes; compare both when matching a partition.
  UINT8 Signature[16];
  UINT8 MBRType;
  UINT8 SignatureType;
} HARDDRIVE_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // For a two-character name the node takes 4 + (2 + 1) * 2 = 10 bytes; sizeof the structure
  // covers only an empty name.
  CHAR16 PathName[1];  // terminated; the node's length gives its real size
} FILEPATH_DEVICE_PATH;
#pragma pack(pop)

// These hold only with the packing above; without it, the 64-bit addresses after the header and
// MemoryType stay put, but other nodes would gain padding.
static_assert(sizeof(MEMMAP_DEVICE_PATH) == 24, "memory-mapped node");
static_assert(sizeof(USB_DEVICE_PATH) == 6, "USB node");

