// The device path utilities protocol: sizes, appends and instances, results in the pool.
#include <gtest/gtest.h>

#include <vector>

#include "MachineFixture.h"
#include "sim/DevicePathBuilder.h"
#include "sim/DevicePathText.h"

namespace {

using sim::DevicePathBuilder;
using Bytes = std::vector<uint8_t>;

// The result points into the vector, so the vector must outlive each use of it.
const EFI_DEVICE_PATH_PROTOCOL *Dp(const Bytes &Path) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
}

// Tests hand paths in through Dp and pass returned ones to Take, which checks and frees them.
// TearDown then finds whatever was left in the pool.
class DevicePathUtilitiesTest : public AttachedMachine {
 protected:
  DevicePathUtilitiesTest() {
    sim::InstallDevicePathText(M);
    VOID *Interface = nullptr;
    Bs->LocateProtocol(&gEfiDevicePathUtilitiesProtocolGuid, nullptr, &Interface);
    Utils = static_cast<EFI_DEVICE_PATH_UTILITIES_PROTOCOL *>(Interface);
  }

  // The bytes of a returned path, which is freed; empty for NULL.
  Bytes Take(EFI_DEVICE_PATH_PROTOCOL *Path) {
    // No built path is empty, since even the shortest has a 4-byte end node. An unexpected NULL
    // therefore fails the caller's comparison and is not dereferenced.
    if (Path == nullptr) return {};
    EXPECT_TRUE(M.Memory().IsLive(Path));
    const auto *Start = reinterpret_cast<const uint8_t *>(Path);
    // Size and bytes have to be read before FreePool, after which the path is no longer valid
    // memory.
    Bytes Copy(Start, Start + Utils->GetDevicePathSize(Path));
    EXPECT_EQ(Bs->FreePool(Path), EFI_SUCCESS);
    return Copy;
  }

  void TearDown() override {
    EXPECT_TRUE(M.Memory().Live().empty());
    EXPECT_TRUE(M.Memory().Errors().empty());
  }

  EFI_DEVICE_PATH_UTILITIES_PROTOCOL *Utils = nullptr;
  const Bytes Disk = DevicePathBuilder().PciRoot(0).Pci(2, 0).CdRom(0).End();
  const Bytes Loader = DevicePathBuilder().FilePath(u"EFI\\BOOT\\BOOTAA64.efi").End();
  const Bytes End = DevicePathBuilder().End();
};

TEST_F(DevicePathUtilitiesTest, SizesCountEveryInstanceAndTheEndNode) {
  EXPECT_EQ(Utils->GetDevicePathSize(Dp(Disk)), Disk.size());
  Bytes Two = DevicePathBuilder().PciRoot(0).EndInstance().PciRoot(1).End();
  EXPECT_EQ(Utils->GetDevicePathSize(Dp(Two)), Two.size());
  EXPECT_EQ(Utils->GetDevicePathSize(nullptr), 0u);
  EXPECT_EQ(Take(Utils->DuplicateDevicePath(Dp(Disk))), Disk);
}

TEST_F(DevicePathUtilitiesTest, AppendingANodeOrAPath) {
  const Bytes Expected = DevicePathBuilder().Append(Disk).Append(Loader).End();
  // AppendDeviceNode takes one node and AppendDevicePath a whole path. Loader has a single node
  // before its end, so both must give the same bytes.
  EXPECT_EQ(Take(Utils->AppendDeviceNode(Dp(Disk), Dp(Loader))), Expected);
  EXPECT_EQ(Take(Utils->AppendDevicePath(Dp(Disk), Dp(Loader))), Expected);
  EXPECT_EQ(Take(Utils->AppendDeviceNode(Dp(Disk), nullptr)), Disk);
  EXPECT_EQ(Take(Utils->AppendDeviceNode(nullptr, Dp(Loader))), Loader);
  // Nothing appended to nothing is still a valid path: a lone end node, not NULL.
  EXPECT_EQ(Take(Utils->AppendDevicePath(nullptr, nullptr)), End);
  EXPECT_EQ(Take(Utils->AppendDevicePath(Dp(Disk), nullptr)), Disk);

  // A node length of 3 is below the 4-byte header, so the path cannot be measured or copied.
  Bytes Malformed = DevicePathBuilder().Raw(1, 1, 3).End();
  EXPECT_EQ(Utils->AppendDeviceNode(Dp(Malformed), Dp(Loader)), nullptr);
  M.Memory().FailNthAllocation(1);
  EXPECT_EQ(Utils->AppendDeviceNode(Dp(Disk), Dp(Loader)), nullptr);
}

TEST_F(DevicePathUtilitiesTest, InstancesAreAppendedAndTakenApartInOrder) {
  Bytes Second = DevicePathBuilder().PciRoot(1).Usb(2, 0).End();
  Bytes Both = Take(Utils->AppendDevicePathInstance(Dp(Disk), Dp(Second)));
  EXPECT_EQ(Both, DevicePathBuilder().Append(Disk).EndInstance().Append(Second).End().Bytes());
  EXPECT_TRUE(Utils->IsDevicePathMultiInstance(Dp(Both)));
  EXPECT_FALSE(Utils->IsDevicePathMultiInstance(Dp(Disk)));

  // Walk moves through the bytes of Both, not through the returned copies, so freeing those in
  // Take does not disturb it.
  auto *Walk = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Dp(Both));
  UINTN Size = 0;
  EXPECT_EQ(Take(Utils->GetNextDevicePathInstance(&Walk, &Size)), Disk);
  // The size includes an end node. In Both the first instance ends with an end-of-instance node,
  // but its copy is closed like a whole path and equals Disk.
  EXPECT_EQ(Size, Disk.size());
  ASSERT_NE(Walk, nullptr);
  EXPECT_EQ(Take(Utils->GetNextDevicePathInstance(&Walk, &Size)), Second);
  EXPECT_EQ(Walk, nullptr);
  EXPECT_EQ(Utils->GetNextDevicePathInstance(&Walk, &Size), nullptr);
}

TEST_F(DevicePathUtilitiesTest, CreatedNodesAreZeroedBehindTheirHeader) {
  EFI_DEVICE_PATH_PROTOCOL *Node = Utils->CreateDeviceNode(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 8);
  ASSERT_NE(Node, nullptr);
  const auto *Start = reinterpret_cast<const uint8_t *>(Node);
  // Type 4, subtype 4, the length 8 as a little-endian 16-bit number, then four zeroed data bytes.
  EXPECT_EQ(Bytes(Start, Start + 8), (Bytes{4, 4, 8, 0, 0, 0, 0, 0}));
  Bs->FreePool(Node);
  EXPECT_EQ(Utils->CreateDeviceNode(1, 1, 3), nullptr);
}

}  // namespace
