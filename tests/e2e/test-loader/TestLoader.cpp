// A stand-in for the operating-system loader inside a recovery image (EFI\BOOT\BOOTAA64.efi of
// the ISO that tools/make-recovery-iso builds): it writes where the firmware loaded it from,
//   TEST-LOADER started from <device path of its device handle>
//   TEST-LOADER file <its file path>
// as the firmware's device-path-to-text protocol spells them ("?" for what it cannot get),
// and returns EFI_SUCCESS, so that the recovery that started it comes back and cleans up.
#include "platform/uefi/DevicePathText.h"
#include "platform/uefi/LoadedImage.h"
#include "platform/uefi/SimpleText.h"
#include "platform/uefi/SystemTable.h"

namespace {

VOID Write(EFI_SYSTEM_TABLE *System, const CHAR16 *Text) { System->ConOut->OutputString(System->ConOut, Text); }

VOID WritePath(EFI_SYSTEM_TABLE *System, const EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText,
               const EFI_DEVICE_PATH_PROTOCOL *Path) {
  CHAR16 *Text = (ToText != nullptr && Path != nullptr) ? ToText->ConvertDevicePathToText(Path, FALSE, FALSE) : nullptr;
  Write(System, Text != nullptr ? Text : u"?");
  if (Text != nullptr) {
    System->BootServices->FreePool(Text);
  }
}

}  // namespace

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_BOOT_SERVICES *Boot = SystemTable->BootServices;
  VOID *Interface = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL *Image =
      EFI_ERROR(Boot->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, &Interface))
          ? nullptr
          : static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = nullptr;
  if (!EFI_ERROR(Boot->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr, &Interface))) {
    ToText = static_cast<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *>(Interface);
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = nullptr;
  if (Image != nullptr && Image->DeviceHandle != nullptr &&
      !EFI_ERROR(Boot->HandleProtocol(Image->DeviceHandle, &gEfiDevicePathProtocolGuid, &Interface))) {
    DevicePath = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Interface);
  }

  Write(SystemTable, u"\r\nTEST-LOADER started from ");
  WritePath(SystemTable, ToText, DevicePath);
  Write(SystemTable, u"\r\nTEST-LOADER file ");
  WritePath(SystemTable, ToText, Image != nullptr ? Image->FilePath : nullptr);
  Write(SystemTable, u"\r\n");
  return EFI_SUCCESS;
}
