/*
 * Checks the bytes the device path builder produces against paths written out by hand. Calls are
 * chained, each appending one node, and the result is taken either as a finished path through End
 * or as bare nodes through Bytes. A node starts with a type byte, a subtype byte and a 16-bit
 * little-endian length that counts this four-byte header too. Besides well-formed paths, the tests
 * cover broken ones made on purpose and inputs the builder refuses with an exception.
 */
#include "sim/DevicePathBuilder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the pieces of an expected path, so that one node can be spread over several lists where
// its fields call for it.
Bytes Concat(std::initializer_list<Bytes> Parts) {
  Bytes All;
  for (const Bytes &P : Parts) All.insert(All.end(), P.begin(), P.end());
  return All;
}

// The end of the entire path: a bare header of length 4. Subtype 0x01 in place of 0xff ends just
// one instance.
const Bytes kEnd = {0x7f, 0xff, 0x04, 0x00};

TEST(DevicePathBuilderTest, UsbPartition) {
  std::array<uint8_t, 16> Signature;
  // Sixteen different bytes, 0xA0 to 0xAF, so that a shifted or reversed copy would show.
  for (size_t I = 0; I < Signature.size(); ++I) Signature[I] = static_cast<uint8_t>(0xA0 + I);
  Bytes Path = sim::DevicePathBuilder()
                   .PciRoot(0)
                   .Pci(2, 1)
                   .Usb(3, 0)
                   .HardDrive(1, 0x800, 0x100000, Signature)
                   .End();
  // The hard drive node runs over five of these lists: 8 + 8 + 8 + 16 + 2 bytes make its length
  // 0x2a, or 42. Start and size are 64-bit little-endian, so 0x800 begins with 00 08.
  Bytes Expected = Concat({
      {0x02, 0x01, 0x0c, 0x00, 0xd0, 0x41, 0x03, 0x0a, 0x00, 0x00, 0x00, 0x00},
      {0x01, 0x01, 0x06, 0x00, 0x01, 0x02},  // function, then device
      {0x03, 0x05, 0x06, 0x00, 0x03, 0x00},
      {0x04, 0x01, 0x2a, 0x00, 0x01, 0x00, 0x00, 0x00},
      {0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00},
      Bytes(Signature.begin(), Signature.end()),
      {0x02, 0x02},
      kEnd,
  });
  EXPECT_EQ(Path, Expected);
}

TEST(DevicePathBuilderTest, NetworkBootOverIPv4) {
  Bytes Path = sim::DevicePathBuilder()
                   .Mac({0x00, 0x11, 0x22, 0x33, 0x44, 0x55})
                   .IPv4({10, 0, 0, 2}, {10, 0, 0, 1}, 68, 67, 17, true, {10, 0, 0, 254}, {255, 255, 255, 0})
                   .Uri("http://h/a")
                   .EndInstance()
                   .WiFi("net")
                   .End();
  // Addresses and names are padded with zeros to 32 bytes: 6 + 26 for the MAC address, 3 + 29 for
  // the network name. The URI has no terminator, so its length is 4 + 10 = 0x0e. Ports are
  // little-endian, while IPv4 addresses keep their written order.
  Bytes Expected = Concat({
      {0x03, 0x0b, 0x25, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
      Bytes(26, 0),
      {0x01},
      {0x03, 0x0c, 0x1b, 0x00, 10, 0, 0, 2, 10, 0, 0, 1, 68, 0, 67, 0, 17, 0, 1, 10, 0, 0, 254, 255, 255, 255, 0},
      {0x03, 0x18, 0x0e, 0x00, 'h', 't', 't', 'p', ':', '/', '/', 'h', '/', 'a'},
      {0x7f, 0x01, 0x04, 0x00},
      {0x03, 0x1c, 0x24, 0x00, 'n', 'e', 't'},
      Bytes(29, 0),
      kEnd,
  });
  EXPECT_EQ(Path, Expected);
}

TEST(DevicePathBuilderTest, MemoryMappedImageFile) {
  Bytes Path = sim::DevicePathBuilder().MemoryMapped(2, 0x1000, 0x1fff).FilePath(u"\\A.EFI").End();
  // The file path holds six UCS-2 characters and a terminator, so its length is 4 + 7 * 2 = 18, or
  // 0x12.
  Bytes Expected = Concat({
      {0x01, 0x03, 0x18, 0x00, 0x02, 0x00, 0x00, 0x00},
      {0x00, 0x10, 0, 0, 0, 0, 0, 0, 0xff, 0x1f, 0, 0, 0, 0, 0, 0},
      {0x04, 0x04, 0x12, 0x00, '\\', 0, 'A', 0, '.', 0, 'E', 0, 'F', 0, 'I', 0, 0, 0},
      kEnd,
  });
  EXPECT_EQ(Path, Expected);
}

// Node lengths, checked against the node structures the application reads them with where there are any.
TEST(DevicePathBuilderTest, NodeLengths) {
  const EFI_GUID Guid = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Lengths given as plain numbers include the header: Vendor is 4 + 16 + 2 bytes of data = 22,
  // FilePath 4 + 3 * 2 = 10 with its terminator, RamDisk 4 + 8 + 8 + 16 + 2 = 38.
  struct {
    const char *Node;
    std::function<void(sim::DevicePathBuilder &)> Add;
    uint8_t Type, SubType;
    size_t Length;
  } Cases[] = {
      {"Pci", [](auto &B) { B.Pci(0, 0); }, 1, 1, sizeof(PCI_DEVICE_PATH)},
      {"MemoryMapped", [](auto &B) { B.MemoryMapped(0, 0, 0); }, 1, 3, sizeof(MEMMAP_DEVICE_PATH)},
      {"Vendor", [&](auto &B) { B.Vendor(Guid, {9, 9}); }, 1, 4, 22},
      {"Acpi", [](auto &B) { B.Acpi(0x0A0841D0, 1); }, 2, 1, sizeof(ACPI_HID_DEVICE_PATH)},
      {"Scsi", [](auto &B) { B.Scsi(1, 0); }, 3, 2, 8},
      {"Usb", [](auto &B) { B.Usb(0, 0); }, 3, 5, sizeof(USB_DEVICE_PATH)},
      {"Mac", [](auto &B) { B.Mac({}); }, 3, 11, sizeof(MAC_ADDR_DEVICE_PATH)},
      {"Sata", [](auto &B) { B.Sata(0); }, 3, 18, 10},
      {"NvmeNamespace", [](auto &B) { B.NvmeNamespace(1); }, 3, 23, 16},
      {"HardDrive", [](auto &B) { B.HardDrive(1); }, 4, 1, sizeof(HARDDRIVE_DEVICE_PATH)},
      {"CdRom", [](auto &B) { B.CdRom(0); }, 4, 2, 24},
      {"FilePath", [](auto &B) { B.FilePath(u"ab"); }, 4, 4, 10},
      {"RamDisk", [&](auto &B) { B.RamDisk(0, 0, Guid); }, 4, 9, 38},
  };
  for (const auto &C : Cases) {
    // A new builder for each case, read without End, so the bytes hold that one node alone.
    sim::DevicePathBuilder B;
    C.Add(B);
    const Bytes &Node = B.Bytes();
    // A wrong size stops the test here, before the header bytes are indexed.
    ASSERT_EQ(Node.size(), C.Length) << C.Node;
    EXPECT_EQ(Node[0], C.Type) << C.Node;
    EXPECT_EQ(Node[1], C.SubType) << C.Node;
    EXPECT_EQ(Node[2] | (Node[3] << 8), C.Length) << C.Node;
  }
  Bytes Ram = sim::DevicePathBuilder().RamDisk(0, 0, Guid, 3).Bytes();
  // Skips 20 bytes: the header and two 64-bit addresses. The first three GUID fields are stored
  // little-endian and the last eight bytes in order, followed by the instance number 3 in 16 bits.
  EXPECT_EQ(Bytes(Ram.begin() + 20, Ram.end()), (Bytes{0x78, 0x56, 0x34, 0x12, 0xbc, 0x9a, 0xf0, 0xde, 1, 2, 3, 4, 5,
                                                        6, 7, 8, 3, 0}));
}

TEST(DevicePathBuilderTest, MalformedPaths) {
  // Raw writes the length it is given without comparing it to the payload: 2 is less than the
  // header itself, and 0x40 claims 64 bytes where five are present.
  Bytes Path = sim::DevicePathBuilder().Raw(0x01, 0x01, 2).Raw(0x03, 0x05, 0x40, {7}).End();
  EXPECT_EQ(Path, (Bytes{0x01, 0x01, 0x02, 0x00, 0x03, 0x05, 0x40, 0x00, 0x07, 0x7f, 0xff, 0x04, 0x00}));
  // End does not close the builder, so nodes can follow it.
  Path = sim::DevicePathBuilder().End().Usb(1, 0).End();
  EXPECT_EQ(Path, Concat({kEnd, {0x03, 0x05, 0x06, 0x00, 0x01, 0x00}, kEnd})) << "a node past the end";
}

TEST(DevicePathBuilderTest, AppendTakesThePathWithoutItsEnd) {
  Bytes Volume = sim::DevicePathBuilder().PciRoot(0).Pci(1, 0).End();
  Bytes Path = sim::DevicePathBuilder().Append(Volume).FilePath(u"\\x").End();
  // Volume loses its four-byte end node; left in, it would end the path before the file name.
  EXPECT_EQ(Path, Concat({Bytes(Volume.begin(), Volume.end() - 4),
                          {0x04, 0x04, 0x0a, 0x00, '\\', 0, 'x', 0, 0, 0},
                          kEnd}));
  // These four bytes declare a length of 2, shorter than their own header.
  EXPECT_THROW(sim::DevicePathBuilder().Append({0x01, 0x01, 0x02, 0x00}), std::invalid_argument);
  // The name field holds 32 bytes, so 33 characters are refused rather than cut.
  EXPECT_THROW(sim::DevicePathBuilder().WiFi(std::string(33, 's')), std::length_error);
}

}  // namespace
