// The RAM disk driver: disks made over the caller's memory with their device paths, the file
// systems of registered disk images, unregistration, and the faults it records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MachineFixture.h"
#include "sim/DevicePathBuilder.h"
#include "sim/DevicePathFromText.h"
#include "sim/DevicePathNodes.h"
#include "sim/DevicePathText.h"
#include "sim/Images.h"
#include "sim/RamDisk.h"

namespace {

using sim::DevicePathBuilder;
using Bytes = std::vector<uint8_t>;

// Keeps one char for each UTF-16 unit, which is enough for the ASCII text of device paths.
std::string Narrow(const std::u16string &Text) { return std::string(Text.begin(), Text.end()); }

// Gives the tests the driver through its protocol, buffers to make disks of, and the means to
// compare device paths and list file systems. A disk uses the caller's memory in place, so a
// buffer has to outlive its registration.
class RamDiskTest : public AttachedMachine {
 protected:
  EFI_RAM_DISK_PROTOCOL *RamDisk() {
    VOID *Interface = nullptr;
    EXPECT_EQ(Bs->LocateProtocol(&gEfiRamDiskProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    return static_cast<EFI_RAM_DISK_PROTOCOL *>(Interface);
  }

  // A pool copy of Bytes, as the downloader leaves an image.
  VOID *InPool(const Bytes &Content) {
    VOID *Buffer = nullptr;
    EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, Content.size(), &Buffer), EFI_SUCCESS);
    std::memcpy(Buffer, Content.data(), Content.size());
    return Buffer;
  }

  // The protocol takes the address as an integer and the type as a pointer to non-const, hence the
  // casts. No parent path is passed.
  EFI_STATUS Register(const VOID *Buffer, UINT64 Size, EFI_DEVICE_PATH_PROTOCOL **Path,
                      const EFI_GUID &Type = gEfiPersistentVirtualCdGuid) {
    return RamDisk()->Register(reinterpret_cast<UINTN>(Buffer), Size, const_cast<EFI_GUID *>(&Type), nullptr, Path);
  }

  // A device path carries no total length, so PathSize finds it from the nodes. The end node is
  // included, which makes the result comparable with what End() builds.
  static Bytes PathBytes(const VOID *Path) {
    const auto *Start = static_cast<const uint8_t *>(Path);
    return Bytes(Start, Start + sim::PathSize(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path)));
  }

  // Keeps the order of M.Handles(). The test of the disk image relies on that being the order in
  // which the handles were made.
  std::vector<EFI_HANDLE> FileSystemHandles() {
    std::vector<EFI_HANDLE> Found;
    for (EFI_HANDLE Handle : M.Handles()) {
      if (M.FindProtocol(Handle, gEfiSimpleFileSystemProtocolGuid) != nullptr) Found.push_back(Handle);
    }
    return Found;
  }

  static uint64_t Address(const VOID *Buffer) { return reinterpret_cast<uintptr_t>(Buffer); }

  Bytes Iso = sim::MakeImageBytes("recovery iso", 64 * 1024);
  std::string Loader = "loader bytes";
};

TEST_F(RamDiskTest, RegisterMakesADiskWhosePathBelongsToTheDriver) {
  VOID *Buffer = InPool(Bytes(8192, 0x5A));
  size_t LiveBefore = M.Memory().Live().size();
  size_t HandlesBefore = M.Handles().size();
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_EQ(Register(Buffer, 8192, &Path), EFI_SUCCESS);

  // The node names the last byte and not the one after it: 8192 bytes end at the start + 8191.
  Bytes Expected =
      DevicePathBuilder().RamDisk(Address(Buffer), Address(Buffer) + 8191, gEfiPersistentVirtualCdGuid).End();
  ASSERT_NE(Path, nullptr);
  EXPECT_EQ(PathBytes(Path), Expected);
  EXPECT_EQ(M.Memory().Live().size(), LiveBefore) << "not the caller's pool memory";
  ASSERT_EQ(M.Handles().size(), HandlesBefore + 1);
  // The pointer given to the caller is the one installed on the new handle. The caller must
  // neither free nor change it, and it is of use only while the disk is registered.
  EXPECT_EQ(M.FindProtocol(M.Handles().back(), gEfiDevicePathProtocolGuid), Path);
  EXPECT_TRUE(FileSystemHandles().empty()) << "bytes of no disk image hold no file system";
  // rfind from position 0 can match only at the start, so this tests a prefix. The address that
  // follows differs from run to run.
  EXPECT_EQ(Narrow(*sim::DevicePathToText(Expected, false, true)).rfind("PersistentVirtualCD(0x", 0), 0u);

  EFI_DEVICE_PATH_PROTOCOL *Again = nullptr;
  // The call fails but still fills in the path, so a caller can go on with the existing disk.
  EXPECT_EQ(Register(Buffer, 8192, &Again), EFI_ALREADY_STARTED);
  EXPECT_EQ(Again, Path) << "the path of the disk registered already";
  EXPECT_EQ(M.Handles().size(), HandlesBefore + 1);

  // Unregistering comes before FreePool; the other order is recorded as a fault.
  EXPECT_EQ(RamDisk()->Unregister(Path), EFI_SUCCESS);
  EXPECT_EQ(M.Handles().size(), HandlesBefore);
  EXPECT_TRUE(sim::RamDisks(M).empty());
  Bs->FreePool(Buffer);
  EXPECT_TRUE(sim::RamDiskFaults(M).empty());
}

TEST_F(RamDiskTest, RegisterRefusesWhatItCannotMake) {
  Bytes Disk(4096);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EXPECT_EQ(Register(Disk.data(), 0, &Path), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RamDisk()->Register(Address(Disk.data()), Disk.size(), nullptr, nullptr, &Path), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Register(Disk.data(), Disk.size(), nullptr), EFI_INVALID_PARAMETER);
  // The arguments of the next call are valid, so its error can come only from the status ordered
  // here.
  sim::FailNextRamDiskRegister(M, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Register(Disk.data(), Disk.size(), &Path), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(sim::RamDisks(M).empty());
  // Failed calls count too: size zero, no type, no place for the path, and the ordered failure.
  EXPECT_EQ(sim::RamDiskRegisterCalls(M), 4u);
}

TEST_F(RamDiskTest, ADiskImageShowsItsFileSystemsOnePerBootEntry) {
  std::vector<sim::VolumeContent> Entries = {
      [this](sim::Volume &V) { V.WriteFile("\\EFI\\BOOT\\BOOTAA64.efi", Loader); },
      [](sim::Volume &V) { V.WriteFile("\\second.txt", "2"); },
  };
  // The driver knows an image by its content: the disk is made below over a pool copy at another
  // address. The image has to be known before Register, which is when the file systems appear.
  sim::RegisterDiskImage(M, Iso, Entries);
  M.AddDiskVolume("disk");  // a file system that lies elsewhere, made before
  VOID *Buffer = InPool(Iso);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_EQ(Register(Buffer, Iso.size(), &Path), EFI_SUCCESS);

  ASSERT_EQ(sim::RamDisks(M).size(), 1u);
  sim::RamDiskInfo Disk = sim::RamDisks(M)[0];
  ASSERT_EQ(Disk.FileSystems.size(), 2u);
  std::vector<EFI_HANDLE> Listed = FileSystemHandles();
  // One file system of the separate disk volume, made first, and two of the RAM disk.
  ASSERT_EQ(Listed.size(), 3u);
  EXPECT_EQ(Listed[1], Disk.FileSystems[0]);
  EXPECT_EQ(Listed[2], Disk.FileSystems[1]);
  // 64 KiB in CD blocks of 2048 bytes gives 32. Both entries start at block 0 and span all 32, so
  // only the entry number, counted from 1, tells their paths apart.
  uint64_t Blocks = Iso.size() / 2048;
  EXPECT_EQ(PathBytes(M.FindProtocol(Disk.FileSystems[0], gEfiDevicePathProtocolGuid)),
            Bytes(DevicePathBuilder().Append(Disk.DevicePath).CdRom(1, 0, Blocks).End()));
  EXPECT_EQ(PathBytes(M.FindProtocol(Disk.FileSystems[1], gEfiDevicePathProtocolGuid)),
            Bytes(DevicePathBuilder().Append(Disk.DevicePath).CdRom(2, 0, Blocks).End()));
  // The file was written with upper-case names, so this also shows that lookup ignores case.
  EXPECT_EQ(Disk.Volumes[0]->ReadFile("\\efi\\boot\\bootaa64.efi"), Loader);
  EXPECT_TRUE(Disk.Volumes[1]->Exists("\\second.txt"));

  EXPECT_EQ(RamDisk()->Unregister(Path), EFI_SUCCESS);
  EXPECT_EQ(FileSystemHandles().size(), 1u) << "the disk's file systems go with it";
  Bs->FreePool(Buffer);
}

TEST_F(RamDiskTest, UnregisterFindsTheDiskByItsNode) {
  // Set before Register, so the path of the new disk begins with these nodes.
  sim::SetRamDiskPathPrefix(M, DevicePathBuilder().PciRoot(0).Pci(9, 0).End());
  Bytes Disk(4096);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_EQ(Register(Disk.data(), Disk.size(), &Path), EFI_SUCCESS);
  std::u16string Text = *sim::DevicePathToText(Path, false, true);
  EXPECT_EQ(Narrow(Text).rfind("PciRoot(0x0)/Pci(0x9,0x0)/PersistentVirtualCD(", 0), 0u);

  // The same memory range as the disk, but with another type GUID.
  Bytes Other =
      DevicePathBuilder().RamDisk(Address(Disk.data()), Address(Disk.data()) + 4095, gEfiVirtualDiskGuid).End();
  Bytes NoDisk = DevicePathBuilder().PciRoot(0).End();
  // Types 4 and 9 mark a RAM disk node, but this one is not well formed. It is refused like a path
  // with no such node.
  Bytes Malformed = DevicePathBuilder().PciRoot(0).Raw(4, 9, 2).End();
  // Three kinds of refusal: no path at all, a path without a usable RAM disk node, and a good node
  // that matches no disk. None of them removes the registered disk.
  EXPECT_EQ(RamDisk()->Unregister(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RamDisk()->Unregister(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(NoDisk.data())), EFI_UNSUPPORTED);
  EXPECT_EQ(RamDisk()->Unregister(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Malformed.data())), EFI_UNSUPPORTED);
  EXPECT_EQ(RamDisk()->Unregister(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Other.data())), EFI_NOT_FOUND)
      << "another disk type";
  EXPECT_EQ(sim::RamDisks(M).size(), 1u);

  // The path made again from its text names the disk as well.
  Bytes FromText = *sim::DevicePathFromText(Text);
  // FromText lies in a buffer of its own, so the driver must compare the content of the node and
  // not the pointer it handed out.
  EXPECT_EQ(RamDisk()->Unregister(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(FromText.data())), EFI_SUCCESS);
  EXPECT_EQ(RamDisk()->Unregister(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(FromText.data())), EFI_NOT_FOUND);
  // Refused calls count as well: the null path, NoDisk, Malformed, Other, and FromText twice.
  EXPECT_EQ(sim::RamDiskUnregisterCalls(M), 6u);
}

TEST_F(RamDiskTest, ABufferFreedWhileRegisteredIsAFault) {
  VOID *Buffer = InPool(Iso);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_EQ(Register(Buffer, Iso.size(), &Path), EFI_SUCCESS);
  Bs->FreePool(Buffer);
  VOID *Reused = InPool(Iso);  // may take the same address: the allocation is what counts
  // Unregister still succeeds; the early free shows up only in the list of faults.
  EXPECT_EQ(RamDisk()->Unregister(Path), EFI_SUCCESS);
  ASSERT_EQ(sim::RamDiskFaults(M).size(), 1u);
  EXPECT_EQ(sim::RamDiskFaults(M)[0].rfind("buffer freed while registered: PersistentVirtualCD(", 0), 0u);
  Bs->FreePool(Reused);
}

TEST_F(RamDiskTest, InstalledOnEveryMachineAndRemovable) {
  EFI_HANDLE Handle = sim::InstallRamDisk(M);
  // The machine has the driver already, so installing it again gives back the same handle instead
  // of a second one.
  EXPECT_EQ(sim::InstallRamDisk(M), Handle);
  sim::RemoveRamDiskProtocol(M);
  VOID *Interface = nullptr;
  EXPECT_EQ(Bs->LocateProtocol(&gEfiRamDiskProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
}

// A run of the tests' probe image, which waits for keys while the test registers a disk.
TEST(RamDiskRunTest, ADiskLeftRegisteredAtTheEndOfARunIsReportedAndDropped) {
  // A machine of its own instead of the fixture, because here an image is really booted and run to
  // its end.
  sim::Machine M;
  M.SetLoadOptionsText(u"echo");
  // The image has to be still running when the disk is registered, so that the disk is left over
  // from this run.
  ASSERT_EQ(M.BootImage(SIM_PROBE_IMAGE_PATH), sim::Outcome::WaitingForKey);
  VOID *Interface = nullptr;
  ASSERT_EQ(M.SystemTable()->BootServices->LocateProtocol(&gEfiRamDiskProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  Bytes Disk(4096);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_EQ(static_cast<EFI_RAM_DISK_PROTOCOL *>(Interface)->Register(reinterpret_cast<UINTN>(Disk.data()), Disk.size(),
                                                                      const_cast<EFI_GUID *>(&gEfiVirtualCdGuid),
                                                                      nullptr, &Path),
            EFI_SUCCESS);
  // The key ends the probe image, so Resume comes back with the disk still registered.
  M.TypeText(u"q");
  ASSERT_EQ(M.Resume(), sim::Outcome::Returned);
  ASSERT_EQ(sim::RamDiskFaults(M).size(), 1u);
  EXPECT_EQ(sim::RamDiskFaults(M)[0].rfind("registered at the end of the run: VirtualCD(", 0), 0u);
  // Disk was declared after M and is destroyed before it, so a registration kept beyond the run
  // would refer to freed memory.
  EXPECT_TRUE(sim::RamDisks(M).empty());
}

}  // namespace
