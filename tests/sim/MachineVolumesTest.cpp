/*
 * Checks how volumes show up in the handle database: adding one appends a handle that carries a
 * file system and a device path, and pulling it takes them away. Removal is tried directly and
 * from an action scheduled on virtual time. The Volume object outlives its handle, so a test can
 * still ask it about open files afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MachineFixture.h"

namespace {

// The node types of a device path, up to its end.
std::vector<std::pair<UINT8, UINT8>> Nodes(const std::vector<uint8_t> &Path) {
  std::vector<std::pair<UINT8, UINT8>> Result;
  // A node starts with its type, its subtype and a two-byte little-endian length that includes
  // this 4-byte header. Bytes 0x0C 0x00, for example, move the walk on by 12. The length must not
  // be zero, or the walk would stay where it is.
  for (size_t Offset = 0; Offset + 4 <= Path.size() && Path[Offset] != END_DEVICE_PATH_TYPE;
       Offset += Path[Offset + 2] | (Path[Offset + 3] << 8)) {
    Result.emplace_back(Path[Offset], Path[Offset + 1]);
  }
  return Result;
}

using VolumesTest = AttachedMachine;

TEST_F(VolumesTest, EachVolumeIsAHandleWithAFileSystemAndADevicePath) {
  size_t Before = M.Handles().size();
  sim::Volume &Usb = M.AddUsbVolume("STICK");
  sim::Volume &Disk = M.AddDiskVolume("DISK");
  ASSERT_EQ(M.Handles().size(), Before + 2);
  EXPECT_EQ(M.Handles()[Before], Usb.Handle());
  EXPECT_EQ(M.Handles()[Before + 1], Disk.Handle());

  using Node = std::pair<UINT8, UINT8>;
  const Node Root{ACPI_DEVICE_PATH, ACPI_DP}, Pci{HARDWARE_DEVICE_PATH, HW_PCI_DP},
      Usb1{MESSAGING_DEVICE_PATH, MSG_USB_DP};
  EXPECT_EQ(Nodes(Usb.DevicePath()), (std::vector<Node>{Root, Pci, Usb1}));
  EXPECT_EQ(Nodes(Disk.DevicePath()), (std::vector<Node>{Root, Pci}));
  // The ACPI node takes 12 bytes; in the PCI node after it, the header takes 4 and the function
  // number 1, which puts the device number at offset 5.
  EXPECT_NE(Usb.DevicePath()[12 + 5], Disk.DevicePath()[12 + 5]);  // PCI device numbers

  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Handles[0], Usb.Handle());
  // LocateHandleBuffer allocates the array from pool and leaves the caller to free it.
  Bs->FreePool(Handles);
  VOID *Interface = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Disk.Handle(), &gEfiDevicePathProtocolGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, Disk.DevicePath().data());
  ASSERT_EQ(Bs->HandleProtocol(Disk.Handle(), &gEfiSimpleFileSystemProtocolGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, Disk.Protocol());
}

TEST_F(VolumesTest, APulledVolumeLosesItsHandleAndItsOpenFiles) {
  sim::Volume &Usb = M.AddUsbVolume("STICK");
  Usb.WriteFile("\\f", "kept");
  EFI_FILE_PROTOCOL *Root = nullptr;
  ASSERT_EQ(Usb.Protocol()->OpenVolume(Usb.Protocol(), &Root), EFI_SUCCESS);
  M.PullVolume(Usb);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EXPECT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
            EFI_NOT_FOUND);
  EXPECT_EQ(Root->Flush(Root), EFI_NO_MEDIA) << "the open handle is cut off (Volume::Detach)";
  // Closing still works without the medium, and it is what brings the count of open handles down
  // to zero.
  EXPECT_EQ(Root->Close(Root), EFI_SUCCESS);
  EXPECT_EQ(Usb.OpenHandles(), 0u);
}

TEST_F(VolumesTest, AVolumeCanBePulledByRemovingItsHandle) {
  sim::Volume &Usb = M.AddUsbVolume("STICK");
  M.At(sim::Seconds(1), [&] { M.RemoveHandle(Usb.Handle()); });
  // Two virtual seconds, enough to pass the removal scheduled for the first.
  Bs->Stall(2 * 1000 * 1000);
  VOID *Interface = nullptr;
  EXPECT_EQ(Bs->LocateProtocol(&gEfiSimpleFileSystemProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
}

}  // namespace
