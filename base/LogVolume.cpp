/*
 * Walks the firmware's file-system handles for one that is USB-attached and whose root opens the
 * log directory, then either opens the log file there or only reports that the directory exists.
 * Both searches share one walk and one directory test, and the visitor's answer decides whether
 * the walk goes on. The file handle found passes to the caller.
 */
#include "base/LogVolume.h"

#include "platform/Firmware.h"
#include "platform/kit/DevicePathNodes.h"
#include "platform/kit/FileHandle.h"
#include "platform/kit/Print.h"
#include "platform/kit/Protocol.h"
#include "platform/kit/Scope.h"

namespace {

constexpr const CHAR16 *kLogDirectory = u"\\MorvexLog";
constexpr const CHAR16 *kLogFile = u"\\MorvexLog\\boot.log";

// Opens the root and the log directory of a file-system handle, if it is USB-attached.
EFI_STATUS OpenLogDirectory(EFI_HANDLE Handle, FileHandle &Root, FileHandle &Directory) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
  EFI_STATUS Status = HandleProtocolOf(Handle, &FileSystem);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  // Checked before the volume is opened, so a file system that is not USB-attached is passed over
  // without touching its medium.
  if (EFI_ERROR(HandleProtocolOf(Handle, &DevicePath)) || !IsUsbDevicePath(DevicePath)) {
    return EFI_NOT_FOUND;
  }
  Status = FileSystem->OpenVolume(FileSystem, Root.OutPointer());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Root->Open(Root.Get(), Directory.OutPointer(), kLogDirectory, EFI_FILE_MODE_READ, 0);
}

// Calls Visit for the file-system handles in the firmware's order until it answers TRUE.
template <typename VisitorType>
BOOLEAN ForEachFileSystem(VisitorType Visit) {
  UINTN Count = 0;
  PoolPointer<EFI_HANDLE> Handles;
  EFI_STATUS Status =
      gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, NULL, &Count, Handles.OutPointer());
  if (EFI_ERROR(Status)) {
    Handles.Release();  // not ours when the call failed
    return FALSE;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Visit(Handles.Get()[Index])) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BOOLEAN IsUsbDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; Node != NULL; Node = NextDevicePathNode(Node)) {
    // The length test also keeps the walk moving: a node of length 0 would lead back to itself for
    // ever.
    if (IsDevicePathEnd(Node) || DevicePathNodeLength(Node) < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return FALSE;
    }
    if (DevicePathType(Node) == MESSAGING_DEVICE_PATH && DevicePathSubType(Node) == MSG_USB_DP) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN gLogOpenFailureShown = FALSE;

EFI_FILE_PROTOCOL *GetUsbFileHandle(BOOLEAN *Refused) {
  EFI_FILE_PROTOCOL *LogFile = NULL;
  *Refused = FALSE;
  ForEachFileSystem([&LogFile, Refused](EFI_HANDLE Handle) {
    FileHandle Root;
    FileHandle Directory;
    if (EFI_ERROR(OpenLogDirectory(Handle, Root, Directory))) {
      return FALSE;
    }
    FileHandle File;
    // The plain open comes first, so creation is tried only when it fails.
    if (EFI_ERROR(Root->Open(Root.Get(), File.OutPointer(), kLogFile, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0)) &&
        EFI_ERROR(Root->Open(Root.Get(), File.OutPointer(), kLogFile,
                             EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
      *Refused = TRUE;
      if (!gLogOpenFailureShown) {
        gLogOpenFailureShown = TRUE;
        Print(u"\nGetUsbFileHandle Open failed\n");
      }
      // The walk goes on after a refusal, so *Refused may be TRUE although a later volume gives a
      // file; AppendToLogFile reads it only when the result is NULL.
      return FALSE;
    }
    // Release lets the file outlive this scope.
    LogFile = File.Release();
    return TRUE;
  });
  return LogFile;
}

BOOLEAN LogDirectoryExists() {
  return ForEachFileSystem([](EFI_HANDLE Handle) {
    FileHandle Root;
    FileHandle Directory;
    return !EFI_ERROR(OpenLogDirectory(Handle, Root, Directory));
  });
}
