// What the simulated RAM disk driver does on Register and Unregister, and what it checks.
#include "sim/RamDiskDriver.h"

#include <algorithm>
#include <cstring>

#include "sim/DevicePathBuilder.h"
#include "sim/DevicePathNodes.h"
#include "sim/DevicePathText.h"
#include "sim/Guid.h"

namespace sim {

namespace {

constexpr uint64_t kCdBlockSize = 2048;

std::string DiskText(const RamDiskInfo &Disk) {
  std::optional<std::u16string> Text = DevicePathToText(Disk.DevicePath);
  // Each UTF-16 unit is narrowed to one char, which keeps ASCII text intact.
  return Text ? std::string(Text->begin(), Text->end()) : "(no text)";
}

// The RAM disk node of Path, NULL when it has none.
const EFI_DEVICE_PATH_PROTOCOL *RamDiskNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // The walk trusts the node lengths, so a path from outside must have passed PathSize first, as
  // Unregister makes sure. The length test lets SameNode read a whole RAM disk node.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsEndNode(Node); Node = NextNode(Node)) {
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_RAM_DISK_DP &&
        NodeLength(Node) >= sizeof(MEDIA_RAM_DISK_DEVICE_PATH)) {
      return Node;
    }
  }
  return nullptr;
}

bool SameNode(const EFI_DEVICE_PATH_PROTOCOL *Node, const RamDiskInfo &Disk) {
  const EFI_DEVICE_PATH_PROTOCOL *Own =
      RamDiskNode(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Disk.DevicePath.data()));
  // Own is not NULL, because Register puts a RAM disk node in every path it builds. Comparing the
  // whole node covers start, end, type and instance together; nodes in front of it do not count.
  return std::memcmp(Node, Own, sizeof(MEDIA_RAM_DISK_DEVICE_PATH)) == 0;
}

}  // namespace

const DiskImage *RamDiskDriver::Match(uint64_t Base, uint64_t Size) const {
  const auto *Bytes = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(Base));
  for (const DiskImage &Image : Images) {
    // Sizes are compared first, so memcmp stays within the image. The first image registered with
    // these bytes wins.
    if (Image.Bytes.size() == Size && std::memcmp(Image.Bytes.data(), Bytes, Size) == 0) return &Image;
  }
  return nullptr;
}

// Identifies the allocation by its sequence number, not its address: the host may give a freed
// address out again, and the new owner would then pass for the old one.
std::optional<uint64_t> RamDiskDriver::PoolAllocationOf(uint64_t Base, uint64_t Size) const {
  auto Start = static_cast<uintptr_t>(Base);
  for (const AllocationRecord &Record : machine_.Memory.Live()) {
    auto At = reinterpret_cast<uintptr_t>(Record.Address);
    // The disk may lie anywhere inside the allocation but must fit in it entirely; otherwise it
    // counts as not from the pool and CheckBuffers skips it.
    if (At <= Start && Start + Size <= At + Record.Size) return Record.Sequence;
  }
  return std::nullopt;
}

void RamDiskDriver::Expose(RegisteredDisk &Disk, const DiskImage &Image) {
  RamDiskInfo &Info = Disk.Info;
  // A 65536-byte disk has 32 blocks; one smaller than 2048 bytes still gets 1.
  uint64_t Blocks = std::max<uint64_t>(1, Info.Size / kCdBlockSize);
  for (size_t Entry = 0; Entry < Image.BootEntries.size(); Entry++) {
    EFI_HANDLE Handle = machine_.Handles.NewHandle();
    std::vector<uint8_t> Path =
        DevicePathBuilder().Append(Info.DevicePath).CdRom(static_cast<uint32_t>(Entry + 1), 0, Blocks).End();
    Machine::Impl &M = machine_;
    volumes_.push_back(std::make_unique<Volume>("RAM disk " + std::to_string(Entry + 1), Handle, std::move(Path),
                                                [&M] { return M.Wall.At(M.Time.Now()); }));
    // The vector holds pointers, so this reference and those kept in Info.Volumes stay valid when
    // volumes_ grows.
    Volume &V = *volumes_.back();
    // The content is written before the protocols go on the handle, so the file system is complete
    // when it can first be found.
    Image.BootEntries[Entry](V);
    machine_.Handles.Install(&Handle, &gEfiDevicePathProtocolGuid, const_cast<uint8_t *>(V.DevicePath().data()), false);
    machine_.Handles.Install(&Handle, &gEfiSimpleFileSystemProtocolGuid, V.Protocol(), false);
    Info.FileSystems.push_back(Handle);
    Info.Volumes.push_back(&V);
  }
}

EFI_STATUS RamDiskDriver::Register(uint64_t Base, uint64_t Size, const EFI_GUID &Type,
                                   EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  // An armed failure comes before the duplicate check and is cleared as it is used.
  if (NextFailure) {
    EFI_STATUS Status = *NextFailure;
    NextFailure.reset();
    return Status;
  }
  for (RegisteredDisk &Disk : Disks) {
    if (Disk.Info.Start == Base && Disk.Info.Size == Size) {
      *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Disk.Info.DevicePath.data());
      return EFI_ALREADY_STARTED;
    }
  }
  RegisteredDisk &Disk = Disks.emplace_back();
  Disk.Info = RamDiskInfo{Base, Size, Type, {}, machine_.Handles.NewHandle(), {}, {}};
  Disk.Info.DevicePath = DevicePathBuilder().Append(PathPrefix).RamDisk(Base, Base + Size - 1, Type).End();
  Disk.PoolSequence = PoolAllocationOf(Base, Size);
  // The handle gets a pointer into this vector's bytes, as does the caller below, so the path must
  // not be changed or resized while the disk is registered.
  machine_.Handles.Install(&Disk.Info.Handle, &gEfiDevicePathProtocolGuid, Disk.Info.DevicePath.data(), false);
  if (const DiskImage *Image = Match(Base, Size)) Expose(Disk, *Image);
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Disk.Info.DevicePath.data());
  return EFI_SUCCESS;
}

EFI_STATUS RamDiskDriver::Unregister(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  // The armed failure precedes the argument checks, so even a call with NULL uses it up.
  if (NextUnregisterFailure) {
    EFI_STATUS Status = *NextUnregisterFailure;
    NextUnregisterFailure.reset();
    return Status;
  }
  if (DevicePath == nullptr) return EFI_INVALID_PARAMETER;
  if (PathSize(DevicePath) == 0) return EFI_UNSUPPORTED;
  const EFI_DEVICE_PATH_PROTOCOL *Node = RamDiskNode(DevicePath);
  if (Node == nullptr) return EFI_UNSUPPORTED;
  auto Disk =
      std::find_if(Disks.begin(), Disks.end(), [Node](const RegisteredDisk &D) { return SameNode(Node, D.Info); });
  if (Disk == Disks.end()) return EFI_NOT_FOUND;
  // A freed buffer has to be noticed while the disk is still in the list; after Remove its
  // allocation number is gone.
  CheckBuffers();
  Remove(Disk);
  return EFI_SUCCESS;
}

void RamDiskDriver::Remove(std::list<RegisteredDisk>::iterator Disk) {
  for (EFI_HANDLE Handle : Disk->Info.FileSystems) machine_.Handles.RemoveHandle(Handle);
  machine_.Handles.RemoveHandle(Disk->Info.Handle);
  // Moving the vector hands over its storage without copying, so pointers to the path given out
  // earlier still point to the same bytes.
  oldPaths_.push_back(std::move(Disk->Info.DevicePath));
  Disks.erase(Disk);
}

void RamDiskDriver::CheckBuffers() {
  for (RegisteredDisk &Disk : Disks) {
    // FreedSeen limits the fault to one per disk, however often the check runs.
    if (Disk.FreedSeen || !Disk.PoolSequence) continue;
    std::vector<AllocationRecord> Live = machine_.Memory.Live();
    bool Alive = std::any_of(Live.begin(), Live.end(),
                             [&Disk](const AllocationRecord &R) { return R.Sequence == *Disk.PoolSequence; });
    if (Alive) continue;
    Disk.FreedSeen = true;
    Faults.push_back("buffer freed while registered: " + DiskText(Disk.Info));
  }
}

void RamDiskDriver::EndRun() {
  // Runs first because the loop at the end empties the list; a disk with a freed buffer can thus
  // leave two faults.
  CheckBuffers();
  for (const RegisteredDisk &Disk : Disks) {
    if (machine_.LastOutcome != Outcome::TookOver)
      Faults.push_back("registered at the end of the run: " + DiskText(Disk.Info));
  }
  while (!Disks.empty()) Remove(Disks.begin());
}

}  // namespace sim
