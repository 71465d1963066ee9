// GetBootDevicePath: the file system the firmware found on the RAM disk, by the text of its
// device path.
#include "base/DebugLog.h"
#include "base/TracedPool.h"
#include "boot/RamDiskBoot.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Protocol.h"
#include "platform/kit/String.h"
#include "platform/uefi/DevicePathText.h"

namespace {

constexpr const CHAR16 *kHandleBufferOwner = u"GetBootDevicePath() HandleBuffer";
constexpr const CHAR16 *kTextOwner = u"GetBootDevicePath() TextBootDevicePath";

VOID TraceLocateFailed() {
  DEBUG_LOG(u"DEBUG: GetBootDevicePath(): ERROR: LocateHandle SimpleFileSystemProtocol Failed.\n");
}

// The handles with a simple file system, in the firmware's order; *HandleBuffer stays NULL when
// there are none.
EFI_STATUS LocateFileSystemHandles(EFI_HANDLE **HandleBuffer, UINTN *Count) {
  UINTN Size = 0;
  EFI_STATUS Status = gBS->LocateHandle(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, NULL, &Size, NULL);
  if (Status == EFI_SUCCESS) {
    return EFI_SUCCESS;
  }
  if (Status != EFI_BUFFER_TOO_SMALL) {
    TraceLocateFailed();
    return Status;
  }
  *HandleBuffer = static_cast<EFI_HANDLE *>(AllocateZeroPool(Size));
  TraceAllocate(kHandleBufferOwner, *HandleBuffer);
  if (*HandleBuffer == NULL) {
    DEBUG_LOG(u"DEBUG: GetBootDevicePath(): ERROR: Out of Resources\n");
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gBS->LocateHandle(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, NULL, &Size, *HandleBuffer);
  if (EFI_ERROR(Status)) {
    TraceLocateFailed();
    return Status;
  }
  *Count = Size / sizeof(EFI_HANDLE);
  return EFI_SUCCESS;
}

// NULL for a handle without a device path or one that has no text.
CHAR16 *HandleText(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText, EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  if (EFI_ERROR(HandleProtocolOf(Handle, &DevicePath))) {
    return NULL;
  }
  return ToText->ConvertDevicePathToText(DevicePath, FALSE, FALSE);
}

// The first handle whose text holds RamDiskDevicePath; its text is left in *Matched.
EFI_STATUS FindDiskFileSystem(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText, CONST EFI_HANDLE *Handles, UINTN Count,
                              CONST CHAR16 *RamDiskDevicePath, CHAR16 *NewTextBootDevicePath, CHAR16 **Matched) {
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 *TextBootDevicePath = HandleText(ToText, Handles[Index]);
    if (TextBootDevicePath == NULL) {
      continue;
    }
    DEBUG_LOG(u"DEBUG: GetBootDevicePath(): GetFileIO Loop : Device Path Text of Device Node [%d]:\n", Index);
    DEBUG_LOG(u"%s\n", TextBootDevicePath);
    if (StrStr(TextBootDevicePath, RamDiskDevicePath) != NULL) {
      DEBUG_LOG(u"DEBUG: GetBootDevicePath(): Found devce LoopVar [%d]\n", Index);
      *Matched = TextBootDevicePath;
      return StrnCpyS(NewTextBootDevicePath, TEXT_DEVICE_PATH_CHARACTERS, TextBootDevicePath,
                      TEXT_DEVICE_PATH_CHARACTERS);
    }
    FreeTraced(kTextOwner, TextBootDevicePath);
  }
  DEBUG_LOG(u"DEBUG: GetBootDevicePath(): ERROR: Boot Device Path Not Found\n");
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS GetBootDevicePath(CONST CHAR16 *RamDiskDevicePath, CHAR16 *NewTextBootDevicePath) {
  UINTN Length = StrnLenS(RamDiskDevicePath, TEXT_DEVICE_PATH_CHARACTERS);
  if (Length == 0 || Length == TEXT_DEVICE_PATH_CHARACTERS) {
    DEBUG_LOG(u"DEBUG: GetBootDevicePath(): ERROR: RamDiskDevicePath is invalid\n");
    return EFI_INVALID_PARAMETER;
  }
  DEBUG_LOG(u"DEBUG: GetBootDevicePath() Start : Device Path Text of Input Boot Device Node: \n");
  DEBUG_LOG(u"%s\n", RamDiskDevicePath);

  // Declared in this order so that the handle buffer is freed before the matching text.
  TracedPool<CHAR16> Matched(FreeTracedAs(kTextOwner));
  TracedPool<EFI_HANDLE> HandleBuffer(FreeTracedAs(kHandleBufferOwner));

  UINTN Count = 0;
  EFI_STATUS Status = LocateFileSystemHandles(HandleBuffer.OutPointer(), &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = NULL;
  Status = LocateProtocolOf(&ToText);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: GetBootDevicePath(): ERROR: Device2TextProtocol Not Found.\n");
    return Status;
  }
  return FindDiskFileSystem(ToText, HandleBuffer.Get(), Count, RamDiskDevicePath, NewTextBootDevicePath,
                            Matched.OutPointer());
}
