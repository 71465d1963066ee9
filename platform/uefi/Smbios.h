// SMBIOS tables as the firmware publishes them (UEFI Specification 2.10, section 4.6, and the
// SMBIOS specification's entry point and structure formats).
#pragma once
#include "platform/uefi/Types.h"

#define SMBIOS_TABLE_GUID {0xeb9d2d31, 0x2d88, 0x11d3, {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}}
#define SMBIOS3_TABLE_GUID {0xf2fd1544, 0x9794, 0x4a2c, {0x99, 0x2e, 0xe5, 0xbb, 0xcf, 0x20, 0xe3, 0x94}}
inline constexpr EFI_GUID gEfiSmbiosTableGuid = SMBIOS_TABLE_GUID;
inline constexpr EFI_GUID gEfiSmbios3TableGuid = SMBIOS3_TABLE_GUID;

#pragma pack(push, 1)
// The 32-bit entry point: "_SM_" at offset 0, "_DMI_" at 0x10; the structure table lies below 4 GiB.
typedef struct {
  UINT8 AnchorString[4];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT16 MaxStructureSize;
  UINT8 EntryPointRevision;
  UINT8 FormattedArea[5];
  UINT8 IntermediateAnchorString[5];
  UINT8 IntermediateChecksum;
  UINT16 TableLength;  // bytes of the structure table
  UINT32 TableAddress;
  UINT16 NumberOfSmbiosStructures;
  UINT8 SmbiosBcdRevision;
} SMBIOS_TABLE_ENTRY_POINT;

// The 64-bit entry point: "_SM3_" at offset 0.
typedef struct {
  UINT8 AnchorString[5];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT8 DocRev;
  UINT8 EntryPointRevision;
  UINT8 Reserved;
  UINT32 TableMaximumSize;
  UINT64 TableAddress;
} SMBIOS_TABLE_3_0_ENTRY_POINT;

// The header of every structure. Length is that of the formatted area, header included; the
// string set follows it: NUL-terminated strings, ended by one more NUL (two NULs when empty).
typedef struct {
  UINT8 Type;
  UINT8 Length;
  UINT16 Handle;
} SMBIOS_STRUCTURE;
#pragma pack(pop)

static_assert(sizeof(SMBIOS_TABLE_ENTRY_POINT) == 0x1F, "2.x entry point");
static_assert(__builtin_offsetof(SMBIOS_TABLE_ENTRY_POINT, TableLength) == 0x16, "2.x table length");
static_assert(__builtin_offsetof(SMBIOS_TABLE_ENTRY_POINT, TableAddress) == 0x18, "2.x table address");
static_assert(__builtin_offsetof(SMBIOS_TABLE_ENTRY_POINT, NumberOfSmbiosStructures) == 0x1C, "2.x count");
static_assert(sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 0x18, "3.x entry point");
static_assert(sizeof(SMBIOS_STRUCTURE) == 4, "structure header");

// Structure types.
#define SMBIOS_TYPE_BIOS_INFORMATION 0
#define SMBIOS_TYPE_SYSTEM_INFORMATION 1
#define SMBIOS_TYPE_BASEBOARD_INFORMATION 2
#define SMBIOS_TYPE_PROCESSOR_INFORMATION 4
#define SMBIOS_TYPE_CACHE_INFORMATION 7
#define SMBIOS_TYPE_BIOS_LANGUAGE_INFORMATION 13
#define SMBIOS_TYPE_END_OF_TABLE 127

// Offsets in the formatted areas of the structures read here.
#define SMBIOS_TYPE0_VENDOR_OFFSET 0x04        // string number
#define SMBIOS_TYPE0_BIOS_VERSION_OFFSET 0x05  // string number
#define SMBIOS_TYPE0_RELEASE_DATE_OFFSET 0x08  // string number
#define SMBIOS_TYPE4_SOCKET_OFFSET 0x04        // string number
#define SMBIOS_TYPE4_PROCESSOR_TYPE_OFFSET 0x05
#define SMBIOS_TYPE4_MANUFACTURER_OFFSET 0x07  // string number
#define SMBIOS_TYPE4_STATUS_OFFSET 0x18
#define SMBIOS_TYPE4_STATUS_POPULATED 0x40  // bit 6: CPU socket populated
