// The SMBIOS accessor: the structure table found through the 2.x entry point, and the
// structures the classification collects from it. The table is the firmware's and is read in
// place, never further than the length its entry point gives: a structure that does not fit
// (formatted length below 4, formatted area or string set running past the end) ends every
// walk at it.
#pragma once
#include "platform/Uefi.h"
#include "platform/uefi/Smbios.h"

#define SMBIOS_MAX_PROCESSORS 64

struct SMBIOS_PRIVATE_DATA;

// Size receives the bytes of the string set after FormattedLength bytes of Structure, both
// terminating NULs included. EFI_VOLUME_CORRUPTED: the set does not end within the table.
typedef EFI_STATUS (*SMBIOS_GET_STRING_SET_SIZE)(SMBIOS_PRIVATE_DATA *Private, const SMBIOS_STRUCTURE *Structure,
                                                 UINT8 FormattedLength, UINTN *Size);
// Out receives match number Index (from 0) of the structures of Type.
//   EFI_INVALID_PARAMETER, Out NULL: no such structure among the first NumberOfSmbiosStructures.
//   EFI_VOLUME_CORRUPTED, Out NULL: the walk met a malformed structure before it.
typedef EFI_STATUS (*SMBIOS_GET_TABLE)(SMBIOS_PRIVATE_DATA *Private, UINT8 Type, const SMBIOS_STRUCTURE **Out,
                                       UINT32 Index);
// Out receives a new pool string (UCS-2, each byte widened) that the caller frees; it is
// written only on success.
//   EFI_LOAD_ERROR: StringNumber 0, the structure names no string.
//   EFI_NOT_FOUND: the structure has fewer strings than StringNumber.
//   EFI_VOLUME_CORRUPTED: the string set does not end within the table.
//   EFI_OUT_OF_RESOURCES: no pool memory for the copy.
typedef EFI_STATUS (*SMBIOS_GET_STRING)(SMBIOS_PRIVATE_DATA *Private, const SMBIOS_STRUCTURE *Structure,
                                        UINT8 StringNumber, CHAR16 **Out);
// Fills the structure pointers; always EFI_SUCCESS.
typedef EFI_STATUS (*SMBIOS_SCAN)(SMBIOS_PRIVATE_DATA *Private);

struct SMBIOS_PRIVATE_DATA {
  UINT64 TableAddress;
  UINT16 NumberOfSmbiosStructures;
  UINT32 ProcessorIndex;
  const SMBIOS_STRUCTURE *Table0;
  const SMBIOS_STRUCTURE *Table1;
  const SMBIOS_STRUCTURE *Table2;
  const SMBIOS_STRUCTURE *Table4[SMBIOS_MAX_PROCESSORS];  // populated processors, in table order
  const SMBIOS_STRUCTURE *Table7;
  const SMBIOS_STRUCTURE *Table13;
  SMBIOS_GET_STRING_SET_SIZE Smbios_GetStringSetSize;
  SMBIOS_GET_TABLE GetSmBiosTable;
  SMBIOS_GET_STRING Smbios_GetString;
  SMBIOS_SCAN ScanSmbios;
  UINT16 TableLength;  // bytes of the structure table
};

// Zeroes Private, then fills it from the last usable SMBIOS_TABLE_GUID entry of the
// configuration table: one with a NULL table, without the "_SM_" anchor, shorter than the
// 2.x entry point or with a table address of 0 is passed over. EFI_NOT_FOUND: none.
EFI_STATUS Smbios_Initialize(SMBIOS_PRIVATE_DATA *Private);

// Byte Offset of the formatted area of Structure; 0 (no string, no flag) when the formatted
// area is shorter.
UINT8 Smbios_FormattedByte(const SMBIOS_STRUCTURE *Structure, UINT8 Offset);
