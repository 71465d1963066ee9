// EFI_RAM_DISK_PROTOCOL of the simulated machine and the handle that carries it.
#include "sim/RamDiskDriver.h"

namespace sim {

namespace {

EFI_STATUS EFIAPI RegisterRamDisk(UINT64 RamDiskBase, UINT64 RamDiskSize, EFI_GUID *RamDiskType,
                                  EFI_DEVICE_PATH_PROTOCOL *ParentDevicePath, EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  RamDiskDriver &Driver = RamDiskOf(Active());
  // Counted before the checks, so refused calls show in the total.
  Driver.RegisterCalls++;
  if (RamDiskSize == 0 || RamDiskType == nullptr || DevicePath == nullptr) return EFI_INVALID_PARAMETER;
  return Driver.Register(RamDiskBase, RamDiskSize, *RamDiskType, DevicePath);
}

EFI_STATUS EFIAPI UnregisterRamDisk(EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  RamDiskDriver &Driver = RamDiskOf(Active());
  Driver.UnregisterCalls++;
  return Driver.Unregister(DevicePath);
}

// One table serves all machines. Its address is what Carrier looks for, so a different table
// installed under the same GUID is not taken for this one.
EFI_RAM_DISK_PROTOCOL &Interface() {
  static EFI_RAM_DISK_PROTOCOL Protocol = {RegisterRamDisk, UnregisterRamDisk};
  return Protocol;
}

EFI_HANDLE Carrier(Machine &M) {
  for (EFI_HANDLE Handle : M.Handles()) {
    if (M.FindProtocol(Handle, gEfiRamDiskProtocolGuid) == &Interface()) return Handle;
  }
  return nullptr;
}

}  // namespace

// Makes the driver on first use and hooks its EndRun to the machine exactly once. The hook holds a
// plain pointer, since ownership stays with M.RamDisks.
RamDiskDriver &RamDiskOf(Machine::Impl &M) {
  if (M.RamDisks == nullptr) {
    M.RamDisks = std::make_shared<RamDiskDriver>(M);
    RamDiskDriver *Driver = M.RamDisks.get();
    M.AtRunEnd.push_back([Driver] { Driver->EndRun(); });
  }
  return *M.RamDisks;
}

EFI_HANDLE InstallRamDisk(Machine &M) {
  // Called for its effect: the driver and its run-end hook exist even if nothing is ever
  // registered.
  RamDiskOf(M.Internals());
  if (EFI_HANDLE Installed = Carrier(M)) return Installed;
  EFI_HANDLE Handle = M.NewHandle();
  M.InstallProtocol(Handle, gEfiRamDiskProtocolGuid, &Interface());
  return Handle;
}

// Takes away only the handle. The driver remains, with its disks, faults and counters, and
// InstallRamDisk can put the protocol on a new handle.
void RemoveRamDiskProtocol(Machine &M) {
  if (EFI_HANDLE Installed = Carrier(M)) M.RemoveHandle(Installed);
}

}  // namespace sim
