// CreateRamDisk and UnregisterRamDisk: the recovery image's buffer registered in place as a
// persistent virtual CD, and unregistered again before the buffer is released.
#include "base/DebugLog.h"
#include "base/TracedPool.h"
#include "boot/RamDiskBoot.h"
#include "platform/kit/DevicePathNodes.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Protocol.h"
#include "platform/kit/Scope.h"
#include "platform/kit/String.h"
#include "platform/uefi/DevicePathText.h"
#include "platform/uefi/RamDisk.h"

CHAR16 gTextBootDeviceNode[TEXT_DEVICE_PATH_CHARACTERS] = {0};
BOOLEAN gRamDiskRegistered = FALSE;

namespace {

constexpr const CHAR16 *kKeptPathOwner = u"CreateRamDisk() RegisteredDevicePath";
constexpr const CHAR16 *kKeptPathReleaser = u"UnregisterRamDisk() RegisteredDevicePath";

// A pool copy of the path Register answered, so that the disk is unregistered by it even when
// its text did not fit gTextBootDeviceNode. NULL when the copy could not be made: the text is
// used then.
EFI_DEVICE_PATH_PROTOCOL *gRegisteredRamDiskPath = NULL;

UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const EFI_DEVICE_PATH_PROTOCOL *Node = Path;
  while (!IsDevicePathEnd(Node)) {
    Node = NextDevicePathNode(Node);
  }
  return static_cast<UINTN>(reinterpret_cast<const UINT8 *>(Node) - reinterpret_cast<const UINT8 *>(Path)) +
         END_DEVICE_PATH_LENGTH;
}

VOID ForgetRegisteredPath() {
  FreeTraced(kKeptPathReleaser, gRegisteredRamDiskPath);
  gRegisteredRamDiskPath = NULL;
}

VOID KeepRegisteredPath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  ForgetRegisteredPath();
  gRegisteredRamDiskPath = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(DevicePathSize(Path), Path));
  TraceAllocate(kKeptPathOwner, gRegisteredRamDiskPath);
}

// The disk over the record's buffer. EFI_ALREADY_STARTED is a success, by the path of the disk
// registered already; a firmware that answers no path leaves nothing to boot from or
// unregister by: EFI_NOT_FOUND.
EFI_STATUS RegisterBuffer(EFI_RAM_DISK_PROTOCOL *RamDisk, CONST DOWNLOAD_FILE_DATA *IsoImageFile,
                          EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  *DevicePath = NULL;
  EFI_STATUS Status = RamDisk->Register(reinterpret_cast<UINTN>(IsoImageFile->FileBuffer), IsoImageFile->ContentLength,
                                        const_cast<EFI_GUID *>(&gEfiPersistentVirtualCdGuid), NULL, DevicePath);
  if (Status == EFI_ALREADY_STARTED) {
    Status = EFI_SUCCESS;
  }
  if (!EFI_ERROR(Status) && *DevicePath == NULL) {
    Status = EFI_NOT_FOUND;
  }
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: CreateRamDisk(): ERROR: RAMDisk Register Failed.\n");
  }
  return Status;
}

EFI_STATUS UnregisterByPath(EFI_RAM_DISK_PROTOCOL *RamDisk, EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  EFI_STATUS Status = RamDisk->Unregister(DevicePath);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: UnregisterRamDisk(): ERROR: Unregister Failed [%d]\n", Status);
  }
  return Status;
}

// The path by the text kept of it, for a disk whose path could not be copied.
EFI_STATUS UnregisterByText(EFI_RAM_DISK_PROTOCOL *RamDisk) {
  EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *FromText = NULL;
  EFI_STATUS Status = LocateProtocolOf(&FromText);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"ERROR: DevicePathFromTextProtocol Not Found.\n");
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = FromText->ConvertTextToDevicePath(gTextBootDeviceNode);
  if (DevicePath == NULL) {
    DEBUG_LOG(u"ERROR: DeviceNode is not found.\n");
    return EFI_NOT_FOUND;
  }
  TracedPool<EFI_DEVICE_PATH_PROTOCOL> Owned(TracedAs(u"UnregisterRamDisk() DevicePath"), DevicePath);
  return UnregisterByPath(RamDisk, DevicePath);
}

}  // namespace

EFI_STATUS CreateRamDisk(DOWNLOAD_FILE_DATA *IsoImageFile) {
  // Only the bytes a signature check passed over, unchanged since, become a disk to boot from.
  if (!IsoImageFile->Verified) {
    DEBUG_LOG(u"DEBUG: CreateRamDisk(): ERROR: Image not verified, not registered\n");
    return EFI_SECURITY_VIOLATION;
  }
  if (!IsoImageFile->DownloadCompleted || IsoImageFile->FileBuffer == NULL) {
    return EFI_SUCCESS;
  }
  EFI_RAM_DISK_PROTOCOL *RamDisk = NULL;
  EFI_STATUS Status = LocateProtocolOf(&RamDisk);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: CreateRamDisk(): ERROR: RAM Disk Protocol Not found\n");
    return Status;
  }
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = NULL;
  Status = LocateProtocolOf(&ToText);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: CreateRamDisk(): ERROR: Device2TextProtocol Not Found.\n");
    return Status;
  }

  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  Status = RegisterBuffer(RamDisk, IsoImageFile, &DevicePath);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  KeepRegisteredPath(DevicePath);

  TracedPool<CHAR16> TextDevicePath(FreeTracedAs(u"CreateRamDisk() TextDevicePath"),
                                    ToText->ConvertDevicePathToText(DevicePath, FALSE, TRUE));
  DEBUG_LOG(u"DEBUG: CreateRamDisk(): RAMDisk Created: DevicePath=%s\n", TextDevicePath.Get());
  DEBUG_LOG(u"DEBUG: CreateRamDisk(): Disk Size =%d Bytes\n", IsoImageFile->ContentLength);
  Status =
      StrnCpyS(gTextBootDeviceNode, TEXT_DEVICE_PATH_CHARACTERS, TextDevicePath.Get(), TEXT_DEVICE_PATH_CHARACTERS);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: CreateRamDisk(): ERROR: StrnCpyS failed [%d]\n", Status);
  }
  gRamDiskRegistered = TRUE;
  DEBUG_LOG(u"DEBUG: CreateRamDisk(): RAMDisk Created: gTextBootDeviceNode=%s\n", gTextBootDeviceNode);
  return Status;
}

EFI_STATUS UnregisterRamDisk() {
  if (!gRamDiskRegistered) {
    return EFI_SUCCESS;
  }
  ScopeExit Done([] {
    ForgetRegisteredPath();
    gRamDiskRegistered = FALSE;
  });
  EFI_RAM_DISK_PROTOCOL *RamDisk = NULL;
  EFI_STATUS Status = LocateProtocolOf(&RamDisk);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"ERROR: RAM Disk Protocol Not found\n");
    return Status;
  }
  if (gRegisteredRamDiskPath != NULL) {
    return UnregisterByPath(RamDisk, gRegisteredRamDiskPath);
  }
  return UnregisterByText(RamDisk);
}
