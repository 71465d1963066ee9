// A verified recovery image in memory as a RAM disk (a persistent virtual CD) and the boot of
// the loader inside it.
#pragma once
#include "download/DownloadFileData.h"

#define TEXT_DEVICE_PATH_CHARACTERS 200

// The text of the device path the firmware gave the registered disk; empty until a
// registration, kept across selections.
extern CHAR16 gTextBootDeviceNode[TEXT_DEVICE_PATH_CHARACTERS];
// A disk is registered and must be unregistered before its buffer is freed.
extern BOOLEAN gRamDiskRegistered;

// Registers the completed image's FileBuffer in place. A record without the Verified mark is
// refused with EFI_SECURITY_VIOLATION (logged); nothing to do (EFI_SUCCESS) for an incomplete
// record. EFI_ALREADY_STARTED counts as a success, by the path it answers; a
// registration that answers no device path fails with EFI_NOT_FOUND. A copy of the path is
// kept (pool memory until UnregisterRamDisk) to unregister the disk by, whatever became of the
// text in gTextBootDeviceNode.
EFI_STATUS CreateRamDisk(DOWNLOAD_FILE_DATA *IsoImageFile);

// The text of the first file-system handle whose device path text contains RamDiskDevicePath,
// into NewTextBootDevicePath (TEXT_DEVICE_PATH_CHARACTERS).
EFI_STATUS GetBootDevicePath(CONST CHAR16 *RamDiskDevicePath, CHAR16 *NewTextBootDevicePath);

// Loads and starts LoaderPath ("EFI\BOOT\BOOTAA64.efi") from the file system on the disk.
// Returns only when the loader did not take the machine over. EFI_NOT_FOUND when
// gTextBootDeviceNode is empty or a device path of the boot cannot be made; the paths it made
// are freed on every way out. *LoaderStarted (when given) tells whether the loader was started:
// FALSE when the firmware refused it or the boot failed before.
EFI_STATUS BootIsoImage(CONST CHAR16 *LoaderPath, BOOLEAN *LoaderStarted = NULL);

// Unregisters the disk if one is registered, by the path kept from its registration (by the
// path made from gTextBootDeviceNode when no copy could be kept). With gRamDiskRegistered clear
// it touches nothing and succeeds. The flag is cleared in any case; an error (the protocol
// missing, the path not rebuilt, Unregister refused, each logged) means the disk may still be
// there, so its buffer must stay allocated.
EFI_STATUS UnregisterRamDisk();
