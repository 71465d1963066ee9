// The image entry point named in the image header.
#include "app/Initialize.h"
#include "app/UefiMain.h"
#include "base/LogFile.h"

#if defined(__ELF__)
// The host build loads the application as a shared object and looks this symbol up.
#define IMAGE_ENTRY_POINT extern "C" __attribute__((visibility("default")))
#else
#define IMAGE_ENTRY_POINT extern "C"
#endif

IMAGE_ENTRY_POINT EFI_STATUS EFIAPI EfiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EnterImage(ImageHandle, SystemTable);
  EFI_STATUS Status = UefiMain(ImageHandle, SystemTable);
  // Back to the firmware, which keeps running: the log file is not left open behind the image.
  CloseLogFile();
  return Status;
}
