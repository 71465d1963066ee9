#include "platform/Firmware.h"

#include "platform/kit/Protocol.h"

EFI_SYSTEM_TABLE *gST = NULL;
EFI_BOOT_SERVICES *gBS = NULL;
EFI_RUNTIME_SERVICES *gRT = NULL;
EFI_HANDLE gImageHandle = NULL;
EFI_HII_STRING_PROTOCOL *gHiiString = NULL;
EFI_HII_DATABASE_PROTOCOL *gHiiDatabase = NULL;

VOID CacheFirmwarePointers(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;

  // A firmware without HII leaves the pointers NULL; the string packages code copes with that.
  LocateProtocolOf(&gHiiString);
  LocateProtocolOf(&gHiiDatabase);
}
