/*
 * Turns a downloaded buffer into a firmware image: loading comes first and yields the handle,
 * whose load options must then be set before the image is started.
 */
#include "boot/ApplicationImage.h"

#include "base/RunState.h"
#include "boot/MemoryDevicePath.h"
#include "platform/Firmware.h"
#include "platform/kit/Protocol.h"
#include "platform/kit/String.h"

EFI_STATUS LoadApplicationImage(CONST DOWNLOAD_FILE_DATA *ExecutableFile, EFI_HANDLE *ImageHandle) {
  MEMORY_BUFFER_DEVICE_PATH Path;
  BuildMemoryBufferDevicePath(&Path, ExecutableFile->FileBuffer, ExecutableFile->Downloaded);
  *ImageHandle = NULL;
  // Because a source buffer is given, the firmware loads from memory and the path only tells where
  // the image came from.
  EFI_STATUS Status = gBS->LoadImage(FALSE, gAppImageHandle, &Path.Buffer.Header, ExecutableFile->FileBuffer,
                                     ExecutableFile->Downloaded, ImageHandle);
  if (EFI_ERROR(Status) && *ImageHandle != NULL) {
    // EFI_SECURITY_VIOLATION: loaded, but it may not be started.
    gBS->UnloadImage(*ImageHandle);
    *ImageHandle = NULL;
  }
  return Status;
}

VOID SetApplicationLoadOptions(EFI_HANDLE ImageHandle, CONST CHAR16 *Arguments) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  if (EFI_ERROR(OpenProtocolOf(ImageHandle, &LoadedImage, gAppImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return;
  }
  LoadedImage->LoadOptions = const_cast<CHAR16 *>(Arguments);
  // A size in bytes, not characters: u"-a" gives (2 + 1) * 2 = 6.
  LoadedImage->LoadOptionsSize = static_cast<UINT32>(StrSize(Arguments));
}
