// BootIsoImage: the loader on the RAM disk's file system loaded by its device path and started.
#include "boot/RamDiskBoot.h"

#include "base/DebugLog.h"
#include "base/TracedPool.h"
#include "base/RunState.h"
#include "platform/kit/Protocol.h"
#include "platform/kit/Scope.h"
#include "platform/kit/String.h"
#include "platform/uefi/DevicePathText.h"

namespace {

// The firmware's device path protocols, borrowed and not released here. FromText makes the disk's
// path and the loader's node, Utilities joins the two, and ToText writes the result for the log.
struct DEVICE_PATH_SERVICES {
  EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *FromText;
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText;
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL *Utilities;
};

// Stops at the first protocol that is missing, leaving the later pointers unset, so Services may
// be used only after a success.
EFI_STATUS LocateDevicePathServices(DEVICE_PATH_SERVICES *Services) {
  EFI_STATUS Status = LocateProtocolOf(&Services->FromText);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: DevicePathFromTextProtocol Not Found.\n");
    return Status;
  }
  Status = LocateProtocolOf(&Services->ToText);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: DevicePathtoTextProtocol Not Found.\n");
    return Status;
  }
  Status = LocateProtocolOf(&Services->Utilities);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: DevicePathUtilitiesProtocol Not Found.\n");
  }
  return Status;
}

// Loads the image BootDevicePath names and starts it (*Started TRUE from then on); an image
// loaded is unloaded again when it comes back.
EFI_STATUS LoadAndStart(CONST DEVICE_PATH_SERVICES &Services, EFI_DEVICE_PATH_PROTOCOL *BootDevicePath,
                        BOOLEAN *Started) {
  EFI_HANDLE ImageHandle = NULL;
  // Tests the handle and not the status, because LoadImage can fail with EFI_SECURITY_VIOLATION
  // and still hand back a loaded image. That image must be unloaded too, although it was never
  // started.
  ScopeExit Unload([&ImageHandle] {
    if (ImageHandle != NULL) {
      gBS->UnloadImage(ImageHandle);
    }
  });
  // Declared after the image, so that it is freed before the image is unloaded.
  TracedPool<CHAR16> TextBootDevicePath(FreeTracedAs(u"BootIsoImage() TextBootDevicePath"),
                                        Services.ToText->ConvertDevicePathToText(BootDevicePath, FALSE, FALSE));
  DEBUG_LOG(u"DEBUG: BootIsoImage(): Device Path Text of Boot Device Node: \n");
  DEBUG_LOG(u"%s\n", TextBootDevicePath.Get());
  DEBUG_LOG(u"DEBUG: BootIsoImage(): LoadImage() start\n");

  // With no source buffer (NULL, 0) the firmware reads the file itself through BootDevicePath. A
  // refusal returns before *Started is set, which is how VerifyAndBootIsoImage comes to show its
  // failure message.
  EFI_STATUS Status = gBS->LoadImage(FALSE, gAppImageHandle, BootDevicePath, NULL, 0, &ImageHandle);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: LoadImage Failed. Status = %d\n", Status);
    return Status;
  }
  if (gDebugMode) {
    DebugMemoryMapOut();
  }
  DEBUG_LOG(u"DEBUG: BootIsoImage(): StartImage() start\n");
  *Started = TRUE;
  // Does not return when the loader takes the machine over. The NULLs decline the exit data that a
  // returning loader may leave.
  Status = gBS->StartImage(ImageHandle, NULL, NULL);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: StartImage Failed. Status = %d\n", Status);
  }
  return Status;
}

// The file system on the disk, then the loader's path on it. A path that cannot be made ends
// the attempt with EFI_NOT_FOUND.
EFI_STATUS BootFromDisk(CONST CHAR16 *LoaderPath, BOOLEAN *Started) {
  DEVICE_PATH_SERVICES Services;
  EFI_STATUS Status = LocateDevicePathServices(&Services);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  CHAR16 RamDiskDevicePath[TEXT_DEVICE_PATH_CHARACTERS] = {0};
  StrnCpyS(RamDiskDevicePath, TEXT_DEVICE_PATH_CHARACTERS, gTextBootDeviceNode, TEXT_DEVICE_PATH_CHARACTERS);
  // The text is empty when no registration has stored one; searching with it would be pointless,
  // since an empty text is contained in every path.
  if (RamDiskDevicePath[0] == 0) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: gTextBootDeviceNode is NULL\n");
    return EFI_NOT_FOUND;
  }
  DEBUG_LOG(u"DEBUG: BootIsoImage(): gTextBootDeviceNode is %s\n", RamDiskDevicePath);

  CHAR16 NewTextBootDevicePath[TEXT_DEVICE_PATH_CHARACTERS] = {0};
  // The stored text names the disk as a whole, while the loader lies on a file system whose handle
  // has a path text containing it. The boot path is therefore built from the text found here and
  // not from the disk's own.
  Status = GetBootDevicePath(RamDiskDevicePath, NewTextBootDevicePath);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: GetBootDevicePath returned Error.\n");
    return Status;
  }
  DEBUG_LOG(u"DEBUG: BootIsoImage(): NewTextBootDevicePath is %s\n", NewTextBootDevicePath);

  TracedPool<EFI_DEVICE_PATH_PROTOCOL> DevicePath(TracedAs(u"BootIsoImage() DevicePath"), Services.FromText->ConvertTextToDevicePath(NewTextBootDevicePath));
  if (!DevicePath) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: DevicePath is not found.\n");
    return EFI_NOT_FOUND;
  }
  // The loader's path names no node type: the firmware makes a file-path node of it.
  TracedPool<EFI_DEVICE_PATH_PROTOCOL> DeviceNode(TracedAs(u"BootIsoImage() DeviceNode"), Services.FromText->ConvertTextToDevicePath(LoaderPath));
  if (!DeviceNode) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: DeviceNode is not found.\n");
    return EFI_NOT_FOUND;
  }
  // AppendDeviceNode allocates a new path and leaves both inputs alone, so three separate
  // allocations are owned here. Each is freed when this function returns, which is after
  // LoadAndStart is done with the joined path.
  TracedPool<EFI_DEVICE_PATH_PROTOCOL> BootDevicePath(TracedAs(u"BootIsoImage() BootDevicePath"), Services.Utilities->AppendDeviceNode(DevicePath.Get(), DeviceNode.Get()));
  if (!BootDevicePath) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: BootDevicePath is not found.\n");
    return EFI_NOT_FOUND;
  }
  return LoadAndStart(Services, BootDevicePath.Get(), Started);
}

}  // namespace

EFI_STATUS BootIsoImage(CONST CHAR16 *LoaderPath, BOOLEAN *LoaderStarted) {
  BOOLEAN Started = FALSE;
  // An empty loader path is refused before any protocol is looked up. Otherwise it would name no
  // file to load.
  EFI_STATUS Status = StrnLenS(LoaderPath, TEXT_DEVICE_PATH_CHARACTERS) == 0 ? EFI_INVALID_PARAMETER
                                                                              : BootFromDisk(LoaderPath, &Started);
  // Written on failures as well, so a caller may read it whatever the status: FALSE for an empty
  // path or a refused image, TRUE once StartImage was called, even if that returned an error.
  if (LoaderStarted != NULL) {
    *LoaderStarted = Started;
  }
  DEBUG_LOG(u"DEBUG: BootIsoImage() returns [%d]\n", Status);
  return Status;
}
