// BootIsoImage: the loader on the RAM disk's file system loaded by its device path and started.
#include "boot/RamDiskBoot.h"

#include "app/DebugLog.h"
#include "app/TracedFree.h"
#include "app/UefiMain.h"
#include "boot/FirmwareProtocol.h"
#include "platform/kit/Scope.h"
#include "platform/kit/String.h"
#include "platform/uefi/DevicePathText.h"

namespace {

struct DEVICE_PATH_SERVICES {
  EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *FromText;
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText;
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL *Utilities;
};

EFI_STATUS LocateDevicePathServices(DEVICE_PATH_SERVICES *Services) {
  EFI_STATUS Status = LocateFirmwareProtocol(gEfiDevicePathFromTextProtocolGuid, &Services->FromText);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: DevicePathFromTextProtocol Not Found.\n");
    return Status;
  }
  Status = LocateFirmwareProtocol(gEfiDevicePathToTextProtocolGuid, &Services->ToText);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: DevicePathtoTextProtocol Not Found.\n");
    return Status;
  }
  Status = LocateFirmwareProtocol(gEfiDevicePathUtilitiesProtocolGuid, &Services->Utilities);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: DevicePathUtilitiesProtocol Not Found.\n");
  }
  return Status;
}

// A pool device path owned by the boot attempt, freed with its trace line when it ends.
class TracedDevicePath {
 public:
  explicit TracedDevicePath(const CHAR16 *Owner) : Owner_(Owner) {}
  ~TracedDevicePath() { FreeTraced(Owner_, Path_); }
  TracedDevicePath(const TracedDevicePath &) = delete;
  TracedDevicePath &operator=(const TracedDevicePath &) = delete;

  EFI_DEVICE_PATH_PROTOCOL *Get() const { return Path_; }
  // Takes Path; FALSE when there is none.
  BOOLEAN Take(EFI_DEVICE_PATH_PROTOCOL *Path) {
    Path_ = Path;
    TraceAllocate(Owner_, Path_);
    return Path_ != NULL;
  }

 private:
  const CHAR16 *Owner_;
  EFI_DEVICE_PATH_PROTOCOL *Path_ = NULL;
};

// Loads the image BootDevicePath names and starts it (*Started TRUE from then on); an image
// loaded is unloaded again when it comes back.
EFI_STATUS LoadAndStart(CONST DEVICE_PATH_SERVICES &Services, EFI_DEVICE_PATH_PROTOCOL *BootDevicePath,
                        BOOLEAN *Started) {
  CHAR16 *TextBootDevicePath = Services.ToText->ConvertDevicePathToText(BootDevicePath, FALSE, FALSE);
  EFI_HANDLE ImageHandle = NULL;
  ScopeExit Release([&TextBootDevicePath, &ImageHandle] {
    FreeTraced(u"BootIsoImage() TextBootDevicePath", TextBootDevicePath);
    if (ImageHandle != NULL) {
      gBS->UnloadImage(ImageHandle);
    }
  });
  DEBUG_LOG(u"DEBUG: BootIsoImage(): Device Path Text of Boot Device Node: \n");
  DEBUG_LOG(u"%s\n", TextBootDevicePath);
  DEBUG_LOG(u"DEBUG: BootIsoImage(): LoadImage() start\n");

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
  if (RamDiskDevicePath[0] == 0) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: gTextBootDeviceNode is NULL\n");
    return EFI_NOT_FOUND;
  }
  DEBUG_LOG(u"DEBUG: BootIsoImage(): gTextBootDeviceNode is %s\n", RamDiskDevicePath);

  CHAR16 NewTextBootDevicePath[TEXT_DEVICE_PATH_CHARACTERS] = {0};
  Status = GetBootDevicePath(RamDiskDevicePath, NewTextBootDevicePath);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: GetBootDevicePath returned Error.\n");
    return Status;
  }
  DEBUG_LOG(u"DEBUG: BootIsoImage(): NewTextBootDevicePath is %s\n", NewTextBootDevicePath);

  TracedDevicePath DevicePath(u"BootIsoImage() DevicePath");
  if (!DevicePath.Take(Services.FromText->ConvertTextToDevicePath(NewTextBootDevicePath))) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: DevicePath is not found.\n");
    return EFI_NOT_FOUND;
  }
  // The loader's path names no node type: the firmware makes a file-path node of it.
  TracedDevicePath DeviceNode(u"BootIsoImage() DeviceNode");
  if (!DeviceNode.Take(Services.FromText->ConvertTextToDevicePath(LoaderPath))) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: DeviceNode is not found.\n");
    return EFI_NOT_FOUND;
  }
  TracedDevicePath BootDevicePath(u"BootIsoImage() BootDevicePath");
  if (!BootDevicePath.Take(Services.Utilities->AppendDeviceNode(DevicePath.Get(), DeviceNode.Get()))) {
    DEBUG_LOG(u"DEBUG: BootIsoImage(): ERROR: BootDevicePath is not found.\n");
    return EFI_NOT_FOUND;
  }
  return LoadAndStart(Services, BootDevicePath.Get(), Started);
}

}  // namespace

EFI_STATUS BootIsoImage(CONST CHAR16 *LoaderPath, BOOLEAN *LoaderStarted) {
  BOOLEAN Started = FALSE;
  EFI_STATUS Status = StrnLenS(LoaderPath, TEXT_DEVICE_PATH_CHARACTERS) == 0 ? EFI_INVALID_PARAMETER
                                                                              : BootFromDisk(LoaderPath, &Started);
  if (LoaderStarted != NULL) {
    *LoaderStarted = Started;
  }
  DEBUG_LOG(u"DEBUG: BootIsoImage() returns [%d]\n", Status);
  return Status;
}
