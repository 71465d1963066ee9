// The tests' side of the RAM disk driver: the disk images they register and what the driver saw.
#include "sim/RamDiskDriver.h"

namespace sim {

// Images are matched when a disk is registered, so one added later does not affect disks already
// there.
void RegisterDiskImage(Machine &M, std::vector<uint8_t> Bytes, std::vector<VolumeContent> BootEntries) {
  RamDiskOf(M.Internals()).Images.push_back(DiskImage{std::move(Bytes), std::move(BootEntries)});
}

void RegisterDiskImage(Machine &M, std::vector<uint8_t> Bytes, VolumeContent BootEntry) {
  RegisterDiskImage(M, std::move(Bytes), std::vector<VolumeContent>{std::move(BootEntry)});
}

std::vector<RamDiskInfo> RamDisks(Machine &M) {
  std::vector<RamDiskInfo> Found;
  // Paths and handle lists are copied and stay as they were at this call, while the Volume
  // pointers still lead to the driver's own objects.
  for (const RegisteredDisk &Disk : RamDiskOf(M.Internals()).Disks) Found.push_back(Disk.Info);
  return Found;
}

const std::vector<std::string> &RamDiskFaults(Machine &M) {
  RamDiskDriver &Driver = RamDiskOf(M.Internals());
  // Checking here shows a freed buffer without waiting for an Unregister or the end of the run.
  Driver.CheckBuffers();
  return Driver.Faults;
}

size_t RamDiskRegisterCalls(Machine &M) { return RamDiskOf(M.Internals()).RegisterCalls; }
size_t RamDiskUnregisterCalls(Machine &M) { return RamDiskOf(M.Internals()).UnregisterCalls; }

void SetRamDiskPathPrefix(Machine &M, const std::vector<uint8_t> &Path) { RamDiskOf(M.Internals()).PathPrefix = Path; }
// Stays armed until a call reaches the driver: one refused for its arguments by the protocol
// function does not use it up.
void FailNextRamDiskRegister(Machine &M, EFI_STATUS Status) { RamDiskOf(M.Internals()).NextFailure = Status; }
void FailNextRamDiskUnregister(Machine &M, EFI_STATUS Status) {
  RamDiskOf(M.Internals()).NextUnregisterFailure = Status;
}

}  // namespace sim
