/*
 * Checks how the log finds its volume: the walk that recognises a USB device path, and the search
 * for a log directory on the volumes of a simulated machine. The path cases need no machine and
 * run on raw bytes built node by node. The volume cases add volumes step by step and ask again, so
 * that a changed answer can be tied to the volume that was just added.
 */
#include <vector>

#include "base/LogVolume.h"
#include "sim/DevicePathBuilder.h"
#include "tests/base/LogFixture.h"

namespace {

TEST(IsUsbDevicePath, WalksTheNodesUpToTheEndOfThePath) {
  using sim::DevicePathBuilder;
  struct Case {
    const char *Label;
    std::vector<uint8_t> Path;
    bool Usb;
  };
  const Case Cases[] = {
      {"USB stick", DevicePathBuilder().PciRoot(0).Pci(2, 0).Usb(1, 0).HardDrive(1).End(), true},
      {"disk", DevicePathBuilder().PciRoot(0).Pci(3, 0).HardDrive(1).End(), false},
      {"only the end node", DevicePathBuilder().End(), false},
      {"USB in the second instance", DevicePathBuilder().PciRoot(0).EndInstance().Usb(1, 0).End(), true},
      {"USB after the end of the path", DevicePathBuilder().PciRoot(0).End().Usb(1, 0).End(), false},
      // A node shorter than its header would make the walk stand still or read past the path.
      {"zero-length node", DevicePathBuilder().PciRoot(0).Raw(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 0, {}).Usb(1, 0).End(),
       false},
      {"three-byte node", DevicePathBuilder().Raw(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 3, {}).Usb(1, 0).End(), false},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(IsUsbDevicePath(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(C.Path.data())) != FALSE, C.Usb)
        << C.Label;
  }
}

class LogVolumeTest : public test::AttachedMachine {};

TEST_F(LogVolumeTest, TheDirectoryDecidesAndNothingIsWrittenToLookForIt) {
  sim::Volume &Disk = Machine.AddDiskVolume("disk");
  Disk.AddDirectory(test::kLogDirectory);
  sim::Volume &Plain = Machine.AddUsbVolume("plain");
  EXPECT_FALSE(LogDirectoryExists()) << "neither a disk's directory nor a stick without one";

  // The disk and the plain stick stay attached, so the answer can turn from false to true only
  // because of this stick, which has both the USB path and the directory.
  sim::Volume &Stick = test::AddLogStick(Machine);
  EXPECT_TRUE(LogDirectoryExists());
  EXPECT_FALSE(Stick.Exists(test::kLogFile)) << "the search creates no file";
  for (sim::Volume *Volume : {&Disk, &Plain, &Stick}) {
    EXPECT_EQ(Volume->OpenHandles(), 0u) << Volume->Name();
    EXPECT_EQ(Volume->CallCount(sim::FileOperation::Write), 0u) << Volume->Name();
  }
}

TEST_F(LogVolumeTest, NoFileSystemAtAll) {
  EXPECT_FALSE(LogDirectoryExists());
  // Starts as TRUE so that the check below proves the call itself writes FALSE and does not merely
  // leave the variable alone.
  BOOLEAN Refused = TRUE;
  EXPECT_EQ(GetUsbFileHandle(&Refused), nullptr);
  EXPECT_FALSE(Refused) << "no volume refused: there was none";
}

}  // namespace
