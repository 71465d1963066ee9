// The inside of the simulated RAM disk driver (sim/RamDisk.h): the disk images a test
// registered, the disks the application registered and what was seen, one driver per machine.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/MachineImpl.h"
#include "sim/RamDisk.h"

namespace sim {

struct DiskImage {
  std::vector<uint8_t> Bytes;
  std::vector<VolumeContent> BootEntries;
};

struct RegisteredDisk {
  RamDiskInfo Info;
  std::optional<uint64_t> PoolSequence;  // the pool allocation the disk lies in, if any
  bool FreedSeen = false;
};

class RamDiskDriver {
 public:
  explicit RamDiskDriver(Machine::Impl &M) : machine_(M) {}

  EFI_STATUS Register(uint64_t Base, uint64_t Size, const EFI_GUID &Type, EFI_DEVICE_PATH_PROTOCOL **DevicePath);
  EFI_STATUS Unregister(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
  // Records the disks whose buffer went back to the pool.
  void CheckBuffers();
  void EndRun();

  std::deque<DiskImage> Images;
  std::list<RegisteredDisk> Disks;  // a list: the paths handed out keep their address
  std::vector<std::string> Faults;
  std::vector<uint8_t> PathPrefix;
  std::optional<EFI_STATUS> NextFailure;
  std::optional<EFI_STATUS> NextUnregisterFailure;
  size_t RegisterCalls = 0;
  size_t UnregisterCalls = 0;

 private:
  const DiskImage *Match(uint64_t Base, uint64_t Size) const;
  std::optional<uint64_t> PoolAllocationOf(uint64_t Base, uint64_t Size) const;
  void Expose(RegisteredDisk &Disk, const DiskImage &Image);
  void Remove(std::list<RegisteredDisk>::iterator Disk);

  Machine::Impl &machine_;
  std::list<std::vector<uint8_t>> oldPaths_;      // paths of removed disks: a caller may still read them
  std::vector<std::unique_ptr<Volume>> volumes_;  // kept while the machine lives: file handles may point in
};

// The machine's driver, made with the protocol.
RamDiskDriver &RamDiskOf(Machine::Impl &M);

}  // namespace sim
