// The RAM disk driver of the simulated machine: EFI_RAM_DISK_PROTOCOL on a handle of its own,
// on every machine from its creation (RemoveRamDiskProtocol takes it off). A test registers
// the bytes of disk images and the files each holds; when the application registers a buffer
// whose bytes are those of a disk image, the file systems in it appear, as the firmware's CD
// drivers expose the EFI images of an El Torito boot catalog:
//
//   std::vector<uint8_t> Iso = sim::MakeImageBytes("recovery iso", 64 * 1024);
//   sim::RegisterDiskImage(M, Iso, [&](sim::Volume &V) { V.WriteFile("\\EFI\\BOOT\\BOOTAA64.efi", Loader); });
//   ...                                          // the application registers a copy of Iso
//   sim::RamDisks(M)[0].FileSystems.size()       // 1
//
// As the UEFI Specification describes the protocol:
//  - Register(Base, Size, Type, Parent, &DevicePath): EFI_INVALID_PARAMETER for a size of 0,
//    a NULL type or a NULL DevicePath. The new disk's handle carries its device path: the
//    prefix of SetRamDiskPathPrefix (none unless set), the RAM disk node (Base, Base + Size - 1,
//    Type, instance 0) and the end node; *DevicePath is that path, the driver's memory (the
//    caller does not free it; it stays valid until the machine goes). Parent is not used.
//    When the buffer holds a registered disk image, each of its file systems (boot entry N
//    from 1) gets a handle with EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and the device path of the
//    disk followed by CDROM(N,0x0,Size / 2048) and the end node, in order after the disk's.
//    The same Base and Size again: EFI_ALREADY_STARTED, and *DevicePath is the path of the
//    disk registered already (nothing new is made).
//  - Unregister(DevicePath): EFI_INVALID_PARAMETER for NULL; EFI_UNSUPPORTED for a malformed
//    path or one without a RAM disk node; EFI_NOT_FOUND when no registered disk has that node
//    (start, end, type, instance); else the disk's handle and its file systems' handles go.
// Faults the driver records (RamDiskFaults): a disk whose pool buffer was freed while it was
// registered (seen at Unregister, at the end of a run and by RamDiskFaults itself), and disks
// still registered when a run ends other than by an image that took the machine over. A run's
// end drops every disk with its handles, as the power-on after it would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/uefi/RamDisk.h"
#include "sim/Machine.h"
#include "sim/Volume.h"

namespace sim {

using VolumeContent = std::function<void(Volume &)>;

// Bytes that Register will take for a disk holding one file system per boot entry, in order;
// no entries: a disk whose file systems the firmware cannot read.
void RegisterDiskImage(Machine &M, std::vector<uint8_t> Bytes, std::vector<VolumeContent> BootEntries);
void RegisterDiskImage(Machine &M, std::vector<uint8_t> Bytes, VolumeContent BootEntry);

struct RamDiskInfo {
  uint64_t Start;
  uint64_t Size;
  EFI_GUID Type;
  std::vector<uint8_t> DevicePath;
  EFI_HANDLE Handle;
  std::vector<EFI_HANDLE> FileSystems;
  std::vector<Volume *> Volumes;  // the file systems' contents, in the same order
};

// The disks registered now, in order of registration.
std::vector<RamDiskInfo> RamDisks(Machine &M);
const std::vector<std::string> &RamDiskFaults(Machine &M);
size_t RamDiskRegisterCalls(Machine &M);    // every call, refused ones included
size_t RamDiskUnregisterCalls(Machine &M);  // the same

// Nodes (a path's bytes up to its end node) the driver puts in front of the RAM disk node of
// the disks it makes, as a firmware whose disks hang under a controller does.
void SetRamDiskPathPrefix(Machine &M, const std::vector<uint8_t> &Path);
// The next Register answers Status and makes nothing.
void FailNextRamDiskRegister(Machine &M, EFI_STATUS Status);
// The next Unregister answers Status and leaves the disk registered.
void FailNextRamDiskUnregister(Machine &M, EFI_STATUS Status);

EFI_HANDLE InstallRamDisk(Machine &M);  // a second call changes nothing; the handle is returned
void RemoveRamDiskProtocol(Machine &M);

}  // namespace sim
