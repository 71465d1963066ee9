#include "app/UefiMain.h"

#include "platform/Firmware.h"

EFI_HANDLE gAppImageHandle = NULL;
UINT32 gSelectedBootOption = 0;

EFI_STATUS UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gAppImageHandle = ImageHandle;
  gST->ConOut->OutputString(gST->ConOut, u"Application terminated [0]\n");
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  return EFI_SUCCESS;
}
