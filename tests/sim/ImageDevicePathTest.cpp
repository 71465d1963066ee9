// The loaded image device path protocol on the application's image handle.
#include <gtest/gtest.h>

#include <vector>

#include "MachineFixture.h"
#include "sim/DevicePathBuilder.h"
#include "sim/DevicePathText.h"
#include "sim/ImageDevicePath.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Opens the protocol through the boot services, so the tests see the interface pointer an
// application would get, and keeps one network boot path to install.
class ImageDevicePathTest : public AttachedMachine {
 protected:
  // What the application opens, as it opens it; NULL when absent.
  const uint8_t *Opened(EFI_STATUS Expected = EFI_SUCCESS) {
    // Starts as null, so an open that fails without writing it still returns null.
    VOID *Interface = nullptr;
    EXPECT_EQ(Bs->OpenProtocol(M.ImageHandle(), &gEfiLoadedImageDevicePathProtocolGuid, &Interface, M.ImageHandle(),
                               nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
              Expected);
    return static_cast<const uint8_t *>(Interface);
  }

  const Bytes OverWiFi = sim::DevicePathBuilder()
                             .PciRoot(0)
                             .Pci(3, 0)
                             .Mac({0x02, 0, 0, 0, 0, 0x0A})
                             .WiFi("HomeNet")
                             .IPv4()
                             .Uri("https://h/app.efi")
                             .End();
};

TEST_F(ImageDevicePathTest, AFileOnADiskUntilAnotherIsGivenThenTheBytesAsGiven) {
  const uint8_t *OnDisk = Opened();
  ASSERT_NE(OnDisk, nullptr) << "the boot manager's path of the application's file";
  // A node starts with its type, its subtype and a two-byte length, low byte first: 0x0C, 0x00
  // means 12 bytes.
  EXPECT_EQ(Bytes(OnDisk, OnDisk + 4), (Bytes{0x02, 0x01, 0x0C, 0x00})) << "PciRoot first";
  sim::SetImageDevicePath(M, OverWiFi);
  const uint8_t *Path = Opened();
  ASSERT_NE(Path, nullptr);
  // The interface is a bare pointer without a size, so the length of the expected path bounds the
  // comparison.
  EXPECT_EQ(Bytes(Path, Path + OverWiFi.size()), OverWiFi);

  // Has to come before LocateProtocol, which looks for the converter installed here.
  sim::InstallDevicePathText(M);
  VOID *Interface = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  auto *ToText = static_cast<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *>(Interface);
  CHAR16 *Text =
      ToText->ConvertDevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path), FALSE, FALSE);
  ASSERT_NE(Text, nullptr);
  // The slashes on both sides show that the node was converted whole and has neighbours before and
  // after it.
  EXPECT_NE(std::u16string(Text).find(u"/Wi-Fi(HomeNet)/"), std::u16string::npos);
  // The converter returns pool memory that belongs to its caller.
  Bs->FreePool(Text);
}

TEST_F(ImageDevicePathTest, ReplacedOrRemovedWhileEarlierCopiesStayReadable) {
  sim::SetImageDevicePath(M, OverWiFi);
  const uint8_t *First = Opened();
  Bytes OnDisk = sim::DevicePathBuilder().PciRoot(0).Pci(1, 0).Usb(0, 0).HardDrive(1).FilePath(u"\\app.efi").End();
  sim::SetImageDevicePath(M, OnDisk);
  const uint8_t *Second = Opened();
  EXPECT_EQ(Bytes(Second, Second + OnDisk.size()), OnDisk);
  // First was opened before the replacement. An application may keep such a pointer, so its bytes
  // must outlive the path's removal from the handle.
  EXPECT_EQ(Bytes(First, First + OverWiFi.size()), OverWiFi);

  // An empty path removes the protocol, and opening it then fails with EFI_UNSUPPORTED.
  sim::SetImageDevicePath(M, {});
  EXPECT_EQ(Opened(EFI_UNSUPPORTED), nullptr);
}

// The path is set before the boot and looked up after the image has returned, so it must survive
// the start and the end of a run.
TEST(ImageDevicePathBootTest, StaysFromBootToBoot) {
  sim::Machine M;
  sim::SetImageDevicePath(M, sim::DevicePathBuilder().PciRoot(0).End());
  M.SetLoadOptionsText(u"return");
  ASSERT_EQ(M.BootImage(SIM_PROBE_IMAGE_PATH), sim::Outcome::Returned);
  EXPECT_NE(M.FindProtocol(M.ImageHandle(), gEfiLoadedImageDevicePathProtocolGuid), nullptr);
}

}  // namespace
