// The machine maker's part of the firmware, for the end-to-end tests on the emulated PC.
//
// The emulated PC's firmware publishes only the 64-bit SMBIOS entry point and has no
// prior-boot protocol; the machines' own firmware has both. Started by the boot manager as
// the removable-media boot file, this program adds them and then starts the application
// from the same volume, as the boot manager would have:
//
//   1. reads the settings file \maker-firmware.txt of its boot volume (optional), lines of
//      key=value, '#' starting a comment:
//        prior-boot=B0,B1       install the prior-boot protocol reporting the bytes B0, B1
//                               (decimal, 0 to 255)
//        prior-boot=error       install it failing with EFI_DEVICE_ERROR
//        platform-lang=TAG      set the global variable PlatformLang to TAG
//        boot-uri=URL           start the application by HTTP boot from URL instead
//      Without a prior-boot line the protocol is not installed.
//   2. builds a 32-bit (2.x) SMBIOS entry point for the firmware's structure table and
//      installs it as the SMBIOS_TABLE_GUID configuration table;
//   3. loads \CloudServices.efi of its boot volume by device path and starts it; or, with
//      boot-uri, has the firmware's HTTP-boot driver fetch it from the URL and starts that,
//      as the boot manager starts a URI boot option (efi-support/HttpBootLoad.h).
//
// Everything it installs stays in place while the application runs: the application runs
// inside StartImage. Any failure is written to the console and ends the program with an
// error status before the application is started.
#include "platform/Uefi.h"
#include "platform/uefi/PriorBoot.h"
#include "platform/uefi/Smbios.h"
#include "tests/e2e/efi-support/HttpBootLoad.h"
#include "tests/e2e/efi-support/SettingsFile.h"

namespace {

EFI_SYSTEM_TABLE *gSystem = nullptr;
EFI_BOOT_SERVICES *gBoot = nullptr;

constexpr const CHAR16 *kSettingsPath = u"\\maker-firmware.txt";
constexpr const CHAR16 *kApplicationPath = u"\\CloudServices.efi";
constexpr UINTN kMaxLanguageSize = 32;
constexpr UINTN kMaxBootUriSize = 512;

// --- console ---------------------------------------------------------------------------

VOID Write(const CHAR16 *Text) { gSystem->ConOut->OutputString(gSystem->ConOut, Text); }

VOID WriteAscii(const CHAR8 *Text) {
  CHAR16 Buffer[64];
  while (*Text != '\0') {
    UINTN Count = 0;
    while (*Text != '\0' && Count < 63) {
      Buffer[Count++] = static_cast<UINT8>(*Text++);
    }
    Buffer[Count] = 0;
    Write(Buffer);
  }
}

VOID WriteNumber(UINT64 Value, UINT32 Base) {
  CHAR16 Buffer[24];
  UINTN At = 23;
  Buffer[At] = 0;
  do {
    UINT32 Digit = static_cast<UINT32>(Value % Base);
    Buffer[--At] = static_cast<CHAR16>(Digit < 10 ? u'0' + Digit : u'a' + Digit - 10);
    Value /= Base;
  } while (Value != 0);
  if (Base == 16) {
    Buffer[--At] = u'x';
    Buffer[--At] = u'0';
  }
  Write(Buffer + At);
}

// "MakerFirmware: <what> failed (status 0x...)" and the status back.
EFI_STATUS Fail(const CHAR16 *What, EFI_STATUS Status) {
  Write(u"MakerFirmware: ");
  Write(What);
  Write(u" failed (status ");
  WriteNumber(Status, 16);
  Write(u")\r\n");
  return EFI_ERROR(Status) ? Status : EFI_ABORTED;
}

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  const UINT8 *X = reinterpret_cast<const UINT8 *>(&A);
  const UINT8 *Y = reinterpret_cast<const UINT8 *>(&B);
  for (UINTN I = 0; I < sizeof(EFI_GUID); I++) {
    if (X[I] != Y[I]) {
      return false;
    }
  }
  return true;
}

VOID CopyBytes(VOID *To, const VOID *From, UINTN Count) {
  UINT8 *T = static_cast<UINT8 *>(To);
  const UINT8 *F = static_cast<const UINT8 *>(From);
  while (Count-- > 0) {
    *T++ = *F++;
  }
}

// --- settings ----------------------------------------------------------------------------

enum class PriorBootSetting { Absent, Bytes, Error };

struct Settings {
  PriorBootSetting PriorBoot = PriorBootSetting::Absent;
  UINT8 PriorBootBytes[2] = {0, 0};
  CHAR8 Language[kMaxLanguageSize] = {};  // empty: PlatformLang is left alone
  CHAR8 BootUri[kMaxBootUriSize] = {};    // empty: the application comes from the boot volume
};

// Value as a NUL-terminated string in To (Size bytes); false when it is empty or too long.
bool CopyValue(settings_file::TEXT Value, CHAR8 *To, UINTN Size) {
  if (Value.Length == 0 || Value.Length >= Size) {
    return false;
  }
  CopyBytes(To, Value.Start, Value.Length);
  To[Value.Length] = '\0';
  return true;
}

// A decimal byte, 0 to 255, making up the whole of [Start, Start + Length).
bool ParseByte(const CHAR8 *Start, UINTN Length, UINT8 *Value) {
  if (Length == 0 || Length > 3) {
    return false;
  }
  UINT32 Number = 0;
  for (UINTN I = 0; I < Length; I++) {
    if (Start[I] < '0' || Start[I] > '9') {
      return false;
    }
    Number = Number * 10 + static_cast<UINT32>(Start[I] - '0');
  }
  if (Number > 255) {
    return false;
  }
  *Value = static_cast<UINT8>(Number);
  return true;
}

// One setting of the file; false for a key or value it does not know.
bool ApplySetting(settings_file::TEXT Key, settings_file::TEXT Value, Settings *Out) {
  if (Key.Is("prior-boot")) {
    if (Value.Is("error")) {
      Out->PriorBoot = PriorBootSetting::Error;
      return true;
    }
    UINTN Comma = 0;
    while (Comma < Value.Length && Value.Start[Comma] != ',') {
      Comma++;
    }
    if (Comma == Value.Length || !ParseByte(Value.Start, Comma, &Out->PriorBootBytes[0]) ||
        !ParseByte(Value.Start + Comma + 1, Value.Length - Comma - 1, &Out->PriorBootBytes[1])) {
      return false;
    }
    Out->PriorBoot = PriorBootSetting::Bytes;
    return true;
  }
  if (Key.Is("platform-lang")) {
    return CopyValue(Value, Out->Language, kMaxLanguageSize);
  }
  if (Key.Is("boot-uri")) {
    return CopyValue(Value, Out->BootUri, kMaxBootUriSize);
  }
  return false;
}

// Reads the settings file of the boot volume; a missing file is no settings at all.
EFI_STATUS ReadSettings(EFI_HANDLE Device, Settings *Out) {
  return settings_file::Load(
      gBoot, Device, kSettingsPath,
      [Out](settings_file::TEXT Key, settings_file::TEXT Value) { return ApplySetting(Key, Value, Out); },
      [](const CHAR16 *Reason, UINTN BadLine, EFI_STATUS Status) {
        Write(u"MakerFirmware: \\maker-firmware.txt ");
        Write(Reason);
        if (BadLine != 0) {
          Write(u", line ");
          WriteNumber(BadLine, 10);
          Write(u" (prior-boot=B0,B1, prior-boot=error, platform-lang=TAG, boot-uri=URL)");
        }
        Write(u" (status ");
        WriteNumber(Status, 16);
        Write(u")\r\n");
      });
}

// --- SMBIOS 2.x entry point -------------------------------------------------------------

UINT8 Checksum(const VOID *Data, UINTN Length) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  UINT8 Sum = 0;
  for (UINTN I = 0; I < Length; I++) {
    Sum = static_cast<UINT8>(Sum + Bytes[I]);
  }
  return static_cast<UINT8>(0x100 - Sum);
}

const VOID *FindConfigurationTable(const EFI_GUID &Guid) {
  for (UINTN I = 0; I < gSystem->NumberOfTableEntries; I++) {
    if (SameGuid(gSystem->ConfigurationTable[I].VendorGuid, Guid)) {
      return gSystem->ConfigurationTable[I].VendorTable;
    }
  }
  return nullptr;
}

// What a walk of the structure table finds: the structures up to and including the
// end-of-table structure, or up to the table's maximum size.
struct TableWalk {
  UINT16 Count = 0;
  UINT16 LargestStructure = 0;
  UINTN Length = 0;
};

TableWalk WalkStructures(const UINT8 *Table, UINTN MaximumSize) {
  TableWalk Walk;
  UINTN At = 0;
  while (At + sizeof(SMBIOS_STRUCTURE) <= MaximumSize) {
    const SMBIOS_STRUCTURE *Header = reinterpret_cast<const SMBIOS_STRUCTURE *>(Table + At);
    if (Header->Length < sizeof(SMBIOS_STRUCTURE)) {
      break;
    }
    UINTN End = At + Header->Length;
    while (End + 1 < MaximumSize && !(Table[End] == 0 && Table[End + 1] == 0)) {
      End++;
    }
    if (End + 1 >= MaximumSize) {
      break;  // a string set that runs past the table
    }
    End += 2;
    Walk.Count++;
    if (End - At > Walk.LargestStructure) {
      Walk.LargestStructure = static_cast<UINT16>(End - At);
    }
    At = End;
    Walk.Length = At;
    if (Header->Type == SMBIOS_TYPE_END_OF_TABLE) {
      break;
    }
  }
  return Walk;
}

EFI_STATUS InstallSmbiosEntryPoint() {
  if (FindConfigurationTable(gEfiSmbiosTableGuid) != nullptr) {
    Write(u"MakerFirmware: the firmware has a 2.x SMBIOS entry point already\r\n");
    return EFI_SUCCESS;
  }
  const auto *Entry3 =
      static_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT *>(FindConfigurationTable(gEfiSmbios3TableGuid));
  if (Entry3 == nullptr) {
    return Fail(u"finding the 3.x SMBIOS entry point", EFI_NOT_FOUND);
  }
  const UINT8 *Table = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Entry3->TableAddress));
  TableWalk Walk = WalkStructures(Table, Entry3->TableMaximumSize);
  if (Walk.Count == 0 || Walk.Length > 0xFFFF) {
    return Fail(u"walking the SMBIOS structure table", EFI_VOLUME_CORRUPTED);
  }

  // The 2.x entry point holds a 32-bit table address: a table above 4 GiB is copied below.
  EFI_PHYSICAL_ADDRESS TableAddress = Entry3->TableAddress;
  if (TableAddress + Walk.Length - 1 > 0xFFFFFFFFULL) {
    EFI_PHYSICAL_ADDRESS Copy = 0xFFFFFFFFULL;
    EFI_STATUS Status = gBoot->AllocatePages(AllocateMaxAddress, EfiRuntimeServicesData,
                                             EFI_SIZE_TO_PAGES(Walk.Length), &Copy);
    if (EFI_ERROR(Status)) {
      return Fail(u"allocating the SMBIOS table below 4 GiB", Status);
    }
    CopyBytes(reinterpret_cast<VOID *>(static_cast<UINTN>(Copy)), Table, Walk.Length);
    TableAddress = Copy;
  }

  EFI_PHYSICAL_ADDRESS Page = 0xFFFFFFFFULL;
  EFI_STATUS Status = gBoot->AllocatePages(AllocateMaxAddress, EfiRuntimeServicesData, 1, &Page);
  if (EFI_ERROR(Status)) {
    return Fail(u"allocating the 2.x SMBIOS entry point", Status);
  }
  auto *Entry = reinterpret_cast<SMBIOS_TABLE_ENTRY_POINT *>(static_cast<UINTN>(Page));
  gBoot->SetMem(Entry, sizeof(*Entry), 0);
  CopyBytes(Entry->AnchorString, "_SM_", 4);
  Entry->EntryPointLength = sizeof(SMBIOS_TABLE_ENTRY_POINT);
  Entry->MajorVersion = Entry3->MajorVersion;
  Entry->MinorVersion = Entry3->MinorVersion;
  Entry->MaxStructureSize = Walk.LargestStructure;
  Entry->EntryPointRevision = 0;
  CopyBytes(Entry->IntermediateAnchorString, "_DMI_", 5);
  Entry->TableLength = static_cast<UINT16>(Walk.Length);
  Entry->TableAddress = static_cast<UINT32>(TableAddress);
  Entry->NumberOfSmbiosStructures = Walk.Count;
  Entry->SmbiosBcdRevision = static_cast<UINT8>(((Entry3->MajorVersion % 10) << 4) | (Entry3->MinorVersion % 10));
  // The intermediate checksum covers the 15 bytes from "_DMI_" on; the entry point's own
  // checksum all of it, the intermediate checksum included.
  const UINTN Intermediate = OFFSET_OF(SMBIOS_TABLE_ENTRY_POINT, IntermediateAnchorString);
  Entry->IntermediateChecksum = Checksum(reinterpret_cast<UINT8 *>(Entry) + Intermediate,
                                         sizeof(*Entry) - Intermediate);
  Entry->EntryPointStructureChecksum = Checksum(Entry, sizeof(*Entry));

  Status = gBoot->InstallConfigurationTable(&gEfiSmbiosTableGuid, Entry);
  if (EFI_ERROR(Status)) {
    return Fail(u"installing the 2.x SMBIOS entry point", Status);
  }
  Write(u"MakerFirmware: SMBIOS 2.x entry point at ");
  WriteNumber(Page, 16);
  Write(u", ");
  WriteNumber(Walk.Count, 10);
  Write(u" structures at ");
  WriteNumber(TableAddress, 16);
  Write(u"\r\n");
  return EFI_SUCCESS;
}

// --- prior-boot protocol ----------------------------------------------------------------

Settings gSettings;

EFI_STATUS EFIAPI GetPriorBootDetect(PRIOR_BOOT_DETECT_RECORD *Record) {
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gSettings.PriorBoot == PriorBootSetting::Error) {
    return EFI_DEVICE_ERROR;
  }
  gBoot->SetMem(Record, sizeof(*Record), 0);
  Record->Detected = gSettings.PriorBootBytes[0];
  Record->ServiceEnabled = gSettings.PriorBootBytes[1];
  return EFI_SUCCESS;
}

PRIOR_BOOT_INTERFACE_PROTOCOL gPriorBootInterface = {GetPriorBootDetect};

EFI_STATUS InstallPriorBootProtocol() {
  if (gSettings.PriorBoot == PriorBootSetting::Absent) {
    return EFI_SUCCESS;
  }
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBoot->InstallProtocolInterface(&Handle, &gPriorBootInterfaceProtocolGuid,
                                                      EFI_NATIVE_INTERFACE, &gPriorBootInterface);
  if (EFI_ERROR(Status)) {
    return Fail(u"installing the prior-boot protocol", Status);
  }
  Write(u"MakerFirmware: prior-boot protocol ");
  if (gSettings.PriorBoot == PriorBootSetting::Error) {
    Write(u"failing");
  } else {
    WriteNumber(gSettings.PriorBootBytes[0], 10);
    Write(u",");
    WriteNumber(gSettings.PriorBootBytes[1], 10);
  }
  Write(u"\r\n");
  return EFI_SUCCESS;
}

// --- PlatformLang -----------------------------------------------------------------------

EFI_STATUS SetPlatformLanguage() {
  if (gSettings.Language[0] == '\0') {
    return EFI_SUCCESS;
  }
  UINTN Size = 0;
  while (gSettings.Language[Size] != '\0') {
    Size++;
  }
  EFI_STATUS Status = gSystem->RuntimeServices->SetVariable(
      u"PlatformLang", &gEfiGlobalVariableGuid,
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, Size + 1,
      gSettings.Language);
  if (EFI_ERROR(Status)) {
    return Fail(u"setting PlatformLang", Status);
  }
  Write(u"MakerFirmware: PlatformLang ");
  WriteAscii(gSettings.Language);
  Write(u"\r\n");
  return EFI_SUCCESS;
}

// --- the application --------------------------------------------------------------------

UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *Start = reinterpret_cast<const UINT8 *>(Path);
  const UINT8 *Node = Start;
  for (;;) {
    const auto *Header = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node);
    UINTN Length = Header->Length[0] | (static_cast<UINTN>(Header->Length[1]) << 8);
    if (Header->Type == END_DEVICE_PATH_TYPE && Header->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return static_cast<UINTN>(Node - Start);  // without the end node
    }
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return static_cast<UINTN>(Node - Start);
    }
    Node += Length;
  }
}

// The boot volume's device path with the application's file path node: what a boot option
// for the application would hold.
EFI_STATUS ApplicationDevicePath(EFI_HANDLE Device, EFI_DEVICE_PATH_PROTOCOL **Out) {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = nullptr;
  EFI_STATUS Status =
      gBoot->HandleProtocol(Device, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&DevicePath));
  if (EFI_ERROR(Status)) {
    return Fail(u"getting the boot volume's device path", Status);
  }
  UINTN DeviceSize = DevicePathSize(DevicePath);
  UINTN NameSize = 0;
  while (kApplicationPath[NameSize / 2] != 0) {
    NameSize += 2;
  }
  NameSize += 2;
  UINTN NodeSize = sizeof(EFI_DEVICE_PATH_PROTOCOL) + NameSize;
  UINT8 *Path = nullptr;
  Status = gBoot->AllocatePool(EfiLoaderData, DeviceSize + NodeSize + END_DEVICE_PATH_LENGTH,
                               reinterpret_cast<VOID **>(&Path));
  if (EFI_ERROR(Status)) {
    return Fail(u"allocating the application's device path", Status);
  }
  CopyBytes(Path, DevicePath, DeviceSize);
  auto *File = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path + DeviceSize);
  File->Type = MEDIA_DEVICE_PATH;
  File->SubType = MEDIA_FILEPATH_DP;
  File->Length[0] = static_cast<UINT8>(NodeSize & 0xFF);
  File->Length[1] = static_cast<UINT8>(NodeSize >> 8);
  CopyBytes(Path + DeviceSize + sizeof(EFI_DEVICE_PATH_PROTOCOL), kApplicationPath, NameSize);
  auto *End = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path + DeviceSize + NodeSize);
  End->Type = END_DEVICE_PATH_TYPE;
  End->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  End->Length[0] = END_DEVICE_PATH_LENGTH;
  End->Length[1] = 0;
  *Out = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  return EFI_SUCCESS;
}

EFI_STATUS LoadFromBootVolume(EFI_HANDLE ImageHandle, EFI_HANDLE Device, EFI_HANDLE *Application) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EFI_STATUS Status = ApplicationDevicePath(Device, &Path);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBoot->LoadImage(FALSE, ImageHandle, Path, nullptr, 0, Application);
  gBoot->FreePool(Path);
  return EFI_ERROR(Status) ? Fail(u"loading \\CloudServices.efi", Status) : EFI_SUCCESS;
}

EFI_STATUS LoadByHttpBoot(EFI_HANDLE ImageHandle, EFI_HANDLE *Application) {
  Write(u"MakerFirmware: HTTP boot of ");
  WriteAscii(gSettings.BootUri);
  Write(u"\r\n");
  http_boot::RESULT Result = http_boot::Load(gBoot, ImageHandle, gSettings.BootUri, Application);
  switch (Result.Failed) {
    case http_boot::STEP::None:
      break;
    case http_boot::STEP::FindHandle:
      return Fail(u"finding the network card's HTTP-boot handle", Result.Status);
    case http_boot::STEP::BuildPath:
      return Fail(u"building the boot URI's device path", Result.Status);
    case http_boot::STEP::Size:
      return Fail(u"HTTP boot (asking for the size)", Result.Status);
    case http_boot::STEP::Allocate:
      return Fail(u"allocating the HTTP-boot buffer", Result.Status);
    case http_boot::STEP::Download:
      return Fail(u"HTTP boot (the download)", Result.Status);
    case http_boot::STEP::Load:
      return Fail(u"loading the HTTP-booted image", Result.Status);
  }
  // The driver's progress line has no line end.
  Write(u"\r\nMakerFirmware: HTTP boot fetched ");
  WriteNumber(Result.Size, 10);
  Write(u" bytes\r\n");
  return EFI_SUCCESS;
}

EFI_STATUS StartApplication(EFI_HANDLE ImageHandle, EFI_HANDLE Device) {
  EFI_HANDLE Application = nullptr;
  EFI_STATUS Status = gSettings.BootUri[0] != '\0' ? LoadByHttpBoot(ImageHandle, &Application)
                                                   : LoadFromBootVolume(ImageHandle, Device, &Application);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBoot->StartImage(Application, nullptr, nullptr);
  // The application ends with a reset; coming back here is worth a line on the console.
  Write(u"MakerFirmware: \\CloudServices.efi returned status ");
  WriteNumber(Status, 16);
  Write(u"\r\n");
  return Status;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gSystem = SystemTable;
  gBoot = SystemTable->BootServices;

  EFI_LOADED_IMAGE_PROTOCOL *Self = nullptr;
  EFI_STATUS Status =
      gBoot->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Self));
  if (EFI_ERROR(Status)) {
    return Fail(u"getting the loaded image", Status);
  }
  if (EFI_ERROR(Status = ReadSettings(Self->DeviceHandle, &gSettings)) ||
      EFI_ERROR(Status = InstallSmbiosEntryPoint()) || EFI_ERROR(Status = InstallPriorBootProtocol()) ||
      EFI_ERROR(Status = SetPlatformLanguage())) {
    return Status;
  }
  return StartApplication(ImageHandle, Self->DeviceHandle);
}
