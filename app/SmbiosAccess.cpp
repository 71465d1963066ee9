/*
 * Locates the SMBIOS structure table and reads structures and strings out of it.
 * Smbios_Initialize() has to succeed first: it records the table's address, length and structure
 * count and installs the functions that callers reach through SMBIOS_PRIVATE_DATA. A walk gets to
 * the next structure by adding the formatted length and the size of the string set behind it.
 * Structure pointers handed out point into the firmware's table and must not be freed, whereas
 * strings are pool copies owned by the caller.
 */
#include "app/SmbiosAccess.h"

#include "base/DebugLog.h"
#include "base/TracedPool.h"
#include "platform/Firmware.h"
#include "platform/kit/Memory.h"
#include "platform/kit/String.h"

namespace {

// Enough of the 2.x entry point to reach NumberOfSmbiosStructures; early firmware wrote 0x1E
// as its length.
constexpr UINT8 kEntryPointMinimumLength = 0x1E;

const UINT8 *TableStart(const SMBIOS_PRIVATE_DATA *Private) {
  return reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Private->TableAddress));
}

// Bytes of the table from Where to its end; 0 when Where is not inside it.
UINTN BytesLeft(const SMBIOS_PRIVATE_DATA *Private, const VOID *Where) {
  UINTN Start = reinterpret_cast<UINTN>(TableStart(Private));
  UINTN At = reinterpret_cast<UINTN>(Where);
  // At < Start is tested first, since the subtraction would wrap below Start. In a table of 100
  // bytes, offset 90 leaves 10 and offset 100 leaves 0.
  if (At < Start || At - Start >= Private->TableLength) {
    return 0;
  }
  return Private->TableLength - (At - Start);
}

// The header and the formatted area of Structure lie inside the table.
BOOLEAN FormattedAreaFits(const SMBIOS_PRIVATE_DATA *Private, const SMBIOS_STRUCTURE *Structure) {
  UINTN Left = BytesLeft(Private, Structure);
  // The order matters: Length may be read only once the header is known to fit. Refusing a Length
  // below the header size also keeps a walk from stepping into the header it has just read.
  return Left >= sizeof(SMBIOS_STRUCTURE) && Structure->Length >= sizeof(SMBIOS_STRUCTURE) && Structure->Length <= Left;
}

BOOLEAN IsUsableEntryPoint(const SMBIOS_TABLE_ENTRY_POINT *EntryPoint) {
  return EntryPoint != NULL && CompareMem(EntryPoint->AnchorString, "_SM_", 4) == 0 &&
         EntryPoint->EntryPointLength >= kEntryPointMinimumLength && EntryPoint->TableAddress != 0;
}

EFI_STATUS GetStringSetSize(SMBIOS_PRIVATE_DATA *Private, const SMBIOS_STRUCTURE *Structure, UINT8 FormattedLength,
                            UINTN *Size) {
  if (Private == NULL || Structure == NULL || Size == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Set = reinterpret_cast<const UINT8 *>(Structure) + FormattedLength;
  UINTN Left = BytesLeft(Private, Set);
  // Count + 1 < Left keeps the second byte of the pair inside the table and, unlike a comparison
  // with Left - 1, does not wrap when Left is 0.
  for (UINTN Count = 0; Count + 1 < Left; Count++) {
    // The set "AB", NUL, "C", NUL, NUL matches at Count 4 and measures 6 bytes; a set without
    // strings is just two NULs and measures 2.
    if (Set[Count] == 0 && Set[Count + 1] == 0) {
      *Size = Count + 2;
      return EFI_SUCCESS;
    }
  }
  return EFI_VOLUME_CORRUPTED;
}

EFI_STATUS GetTable(SMBIOS_PRIVATE_DATA *Private, UINT8 Type, const SMBIOS_STRUCTURE **Out, UINT32 Index) {
  if (Private == NULL || Out == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Out = NULL;
  const UINT8 *Cursor = TableStart(Private);
  UINT32 Matches = 0;
  for (UINTN Visited = 0; Visited < Private->NumberOfSmbiosStructures; Visited++) {
    if (BytesLeft(Private, Cursor) == 0) {
      break;  // the table ends before the count does
    }
    const auto *Structure = reinterpret_cast<const SMBIOS_STRUCTURE *>(Cursor);
    UINTN SetSize = 0;
    // Structures of other types are measured too, because the step to the next one needs the size.
    if (!FormattedAreaFits(Private, Structure) ||
        EFI_ERROR(GetStringSetSize(Private, Structure, Structure->Length, &SetSize))) {
      return EFI_VOLUME_CORRUPTED;
    }
    if (Structure->Type == Type) {
      // Index counts matches, not table positions: for Index 1 the first match only raises
      // Matches, and the second is returned.
      if (Matches == Index) {
        *Out = Structure;
        return EFI_SUCCESS;
      }
      Matches++;
    }
    Cursor += Structure->Length + SetSize;
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS GetString(SMBIOS_PRIVATE_DATA *Private, const SMBIOS_STRUCTURE *Structure, UINT8 StringNumber,
                     CHAR16 **Out) {
  if (StringNumber == 0) {
    return EFI_LOAD_ERROR;
  }
  if (Private == NULL || Structure == NULL || Out == NULL || !FormattedAreaFits(Private, Structure)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN SetSize = 0;
  EFI_STATUS Status = GetStringSetSize(Private, Structure, Structure->Length, &SetSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The set ends in two NULs, so every string in it is terminated before its last byte.
  const CHAR8 *String = reinterpret_cast<const CHAR8 *>(Structure) + Structure->Length;
  const CHAR8 *SetEnd = String + SetSize - 1;
  // String numbers start at 1. In "AB", NUL, "C", NUL, NUL, number 2 skips 3 bytes to "C", while
  // number 3 goes on to the closing NUL and is reported as not found.
  for (UINT8 Skipped = 1; Skipped < StringNumber && *String != 0; Skipped++) {
    String += AsciiStrnLenS(String, SetEnd - String) + 1;
  }
  if (*String == 0) {
    return EFI_NOT_FOUND;
  }

  UINTN Length = AsciiStrnLenS(String, SetEnd - String);
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
  TraceAllocate(u"Smbios_GetString() *String", Copy);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    // Widened through UINT8, so that byte 0xE9 becomes 0x00E9 even where CHAR8 is signed; the
    // zeroed pool supplies the terminator.
    Copy[Index] = static_cast<UINT8>(String[Index]);
  }
  *Out = Copy;
  return EFI_SUCCESS;
}

BOOLEAN IsPopulatedProcessor(const SMBIOS_STRUCTURE *Processor) {
  return (Smbios_FormattedByte(Processor, SMBIOS_TYPE4_STATUS_OFFSET) & SMBIOS_TYPE4_STATUS_POPULATED) != 0;
}

EFI_STATUS Scan(SMBIOS_PRIVATE_DATA *Private) {
  // Indexed by structure type, so the loop must stay within types 0 to 2. GetTable() leaves NULL
  // for a type it cannot find.
  const SMBIOS_STRUCTURE *Found[3] = {NULL, NULL, NULL};
  for (UINT8 Type = SMBIOS_TYPE_BIOS_INFORMATION; Type <= SMBIOS_TYPE_BASEBOARD_INFORMATION; Type++) {
    EFI_STATUS Status = GetTable(Private, Type, &Found[Type], 0);
    DEBUG_LOG(u"DEBUG: ScanSmbios GetSmBiosTable type %d Status: %d\n", Type, Status);
  }

  for (UINT32 Index = 0; Index < SMBIOS_MAX_PROCESSORS; Index++) {
    Private->ProcessorIndex = Index;
    const SMBIOS_STRUCTURE *Processor = NULL;
    EFI_STATUS Status = GetTable(Private, SMBIOS_TYPE_PROCESSOR_INFORMATION, &Processor, Index);
    DEBUG_LOG(u"DEBUG: ScanSmbios GetSmBiosTable type 4 Processor: %d  Status: %d\n", Index, Status);
    // The first missing or unpopulated processor ends the list, so Table4 has no gaps and its
    // remaining entries stay NULL from Smbios_Initialize().
    if (EFI_ERROR(Status) || !IsPopulatedProcessor(Processor)) {
      break;
    }
    // Read only to be freed again.
    TracedPool<CHAR16> Str(FreeTracedAs(u"Smbios_Scan() Str"));
    GetString(Private, Processor, Smbios_FormattedByte(Processor, SMBIOS_TYPE4_MANUFACTURER_OFFSET), Str.OutPointer());
    Private->Table4[Index] = Processor;
  }

  GetTable(Private, SMBIOS_TYPE_CACHE_INFORMATION, &Private->Table7, 0);
  GetTable(Private, SMBIOS_TYPE_BIOS_LANGUAGE_INFORMATION, &Private->Table13, 0);
  Private->Table0 = Found[SMBIOS_TYPE_BIOS_INFORMATION];
  Private->Table1 = Found[SMBIOS_TYPE_SYSTEM_INFORMATION];
  Private->Table2 = Found[SMBIOS_TYPE_BASEBOARD_INFORMATION];
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS Smbios_Initialize(SMBIOS_PRIVATE_DATA *Private) {
  ZeroMem(Private, sizeof(*Private));
  const SMBIOS_TABLE_ENTRY_POINT *EntryPoint = NULL;
  UINTN Entries = gST->ConfigurationTable == NULL ? 0 : gST->NumberOfTableEntries;
  // No stop at a match: the last entry counts.
  for (UINTN Index = 0; Index < Entries; Index++) {
    const EFI_CONFIGURATION_TABLE *Entry = &gST->ConfigurationTable[Index];
    const auto *Candidate = static_cast<const SMBIOS_TABLE_ENTRY_POINT *>(Entry->VendorTable);
    // The GUID is compared first, because a table under another GUID need not have the layout
    // IsUsableEntryPoint() reads.
    if (CompareGuid(&Entry->VendorGuid, &gEfiSmbiosTableGuid) && IsUsableEntryPoint(Candidate)) {
      EntryPoint = Candidate;
    }
  }
  if (EntryPoint == NULL) {
    return EFI_NOT_FOUND;
  }
  Private->TableAddress = EntryPoint->TableAddress;
  Private->NumberOfSmbiosStructures = EntryPoint->NumberOfSmbiosStructures;
  Private->TableLength = EntryPoint->TableLength;
  Private->Smbios_GetStringSetSize = GetStringSetSize;
  Private->GetSmBiosTable = GetTable;
  Private->Smbios_GetString = GetString;
  Private->ScanSmbios = Scan;
  return EFI_SUCCESS;
}

UINT8 Smbios_FormattedByte(const SMBIOS_STRUCTURE *Structure, UINT8 Offset) {
  // Checked against the structure's own Length, not the table, so Structure should be one that
  // GetTable() has accepted.
  return Offset < Structure->Length ? reinterpret_cast<const UINT8 *>(Structure)[Offset] : 0;
}
