// The device path to text protocol: the text forms of the nodes the machine's paths use, and
// texts as pool memory of the caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MachineFixture.h"
#include "sim/DevicePathBuilder.h"
#include "sim/DevicePathText.h"

namespace {

using sim::DevicePathBuilder;
using Bytes = std::vector<uint8_t>;

// A RAM disk node with this type GUID prints as PersistentVirtualCD and leaves the GUID out; with
// another type, such as kVendor, the text is RamDisk with the GUID as its last argument.
constexpr EFI_GUID kPersistentVirtualCd = {
    0x08018188, 0x42CD, 0xBB48, {0x10, 0x0F, 0x53, 0x87, 0xD5, 0x3D, 0xED, 0x3D}};
// The digits all differ in place, so a wrong byte order shows in the text. In a node the first
// three fields are little-endian: the raw vendor messaging case spells them 78 56 34 12, BC 9A, F0
// DE and must still print 12345678-9ABC-DEF0.
constexpr EFI_GUID kVendor = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
const std::array<uint8_t, 6> kMac = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

// Bytes A0 to AF in order. Printed as a GUID, the first three groups come out reversed,
// A3A2A1A0-A5A4-A7A6, and the last eight bytes stay in order, A8A9-AAABACADAEAF.
std::array<uint8_t, 16> Signature() {
  std::array<uint8_t, 16> S;
  for (size_t I = 0; I < S.size(); ++I) S[I] = static_cast<uint8_t>(0xA0 + I);
  return S;
}

// Cuts each UTF-16 unit down to one char, which keeps the text intact only for ASCII. The expected
// texts are ASCII, and as plain strings they can be compared with the table.
std::string Narrow(const std::u16string &Text) { return std::string(Text.begin(), Text.end()); }

struct TextCase {
  const char *What;
  Bytes Path;
  const char *Text;
  const char *DisplayOnly;  // NULL: the same text
};

// Some expected texts hide a conversion. The MBR signature bytes 5F 91 6A A0 are a little-endian
// number and print as 0xA06A915F. IPv4 takes the local address first but prints the remote one
// first. A MAC of interface type 1 prints 6 bytes, while type 71 (0x47) prints the whole 32-byte
// field. An NVMe identifier prints its lowest byte first. An ACPI id ending in 41D0 becomes a PNP
// name, or a device name such as Keyboard for 0x0301; other ids print in full as hex.
std::vector<TextCase> TextCases() {
  return {
      {"usb partition",
       DevicePathBuilder().PciRoot(0).Pci(2, 0).Usb(1, 0).HardDrive(1, 0x800, 0x100000, Signature()).End(),
       "PciRoot(0x0)/Pci(0x2,0x0)/USB(0x1,0x0)/HD(1,GPT,A3A2A1A0-A5A4-A7A6-A8A9-AAABACADAEAF,0x800,0x100000)",
       "PciRoot(0x0)/Pci(0x2,0x0)/USB(0x1,0x0)/HD(1,GPT,A3A2A1A0-A5A4-A7A6-A8A9-AAABACADAEAF)"},
      {"mbr partition", DevicePathBuilder().HardDrive(2, 0x3F, 0x1F3C8D, {0x5F, 0x91, 0x6A, 0xA0}, 1, 1).End(),
       "HD(2,MBR,0xA06A915F,0x3F,0x1F3C8D)", "HD(2,MBR,0xA06A915F)"},
      {"loader on a sata disk",
       DevicePathBuilder().PciRoot(1).Pci(0x1F, 2).Sata(0).FilePath(u"\\EFI\\BOOT\\BOOTAA64.EFI").End(),
       "PciRoot(0x1)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/\\EFI\\BOOT\\BOOTAA64.EFI", nullptr},
      {"wired adapter", DevicePathBuilder().PciRoot(0).Pci(3, 0).Mac(kMac).End(),
       "PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)", nullptr},
      {"http boot over wi-fi",
       DevicePathBuilder().Mac(kMac).WiFi("HomeNet").IPv4({10, 0, 0, 2}, {10, 0, 0, 1}).Uri("http://h/a.efi").End(),
       "MAC(525400123456,0x1)/Wi-Fi(HomeNet)/IPv4(10.0.0.1,TCP,DHCP,10.0.0.2,0.0.0.0,0.0.0.0)/Uri(http://h/a.efi)",
       "MAC(525400123456,0x1)/Wi-Fi(HomeNet)/IPv4(10.0.0.1)/Uri(http://h/a.efi)"},
      {"static udp",
       DevicePathBuilder()
           .IPv4({10, 0, 0, 2}, {10, 0, 0, 1}, 68, 67, 17, true, {10, 0, 0, 254}, {255, 255, 255, 0})
           .End(),
       "IPv4(10.0.0.1,UDP,Static,10.0.0.2,10.0.0.254,255.255.255.0)", "IPv4(10.0.0.1)"},
      {"empty uri, 32-byte ssid", DevicePathBuilder().Uri("").WiFi(std::string(32, 'S')).End(),
       "Uri()/Wi-Fi(SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS)", nullptr},
      {"mac of another interface type", DevicePathBuilder().Mac(kMac, 71).End(),
       "MAC(5254001234560000000000000000000000000000000000000000000000000000,0x47)", nullptr},
      {"vendor nodes and memory",
       DevicePathBuilder().Vendor(kVendor).Vendor(kVendor, {0x01, 0xAB}).MemoryMapped(11, 0x1000, 0x1FFF).End(),
       "VenHw(12345678-9ABC-DEF0-0123-456789ABCDEF)/VenHw(12345678-9ABC-DEF0-0123-456789ABCDEF,01AB)/"
       "MemoryMapped(0xB,0x1000,0x1FFF)",
       nullptr},
      {"vendor messaging node",
       DevicePathBuilder()
           .Raw(3, 10, 20,
                Bytes{0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF})
           .End(),
       "VenMsg(12345678-9ABC-DEF0-0123-456789ABCDEF)", nullptr},
      {"ram disks",
       DevicePathBuilder()
           .RamDisk(0x10000000, 0x1FFFFFFF, kPersistentVirtualCd)
           .RamDisk(0x1000, 0x1FFF, kVendor, 1)
           .End(),
       "PersistentVirtualCD(0x10000000,0x1FFFFFFF,0)/RamDisk(0x1000,0x1FFF,1,12345678-9ABC-DEF0-0123-456789ABCDEF)",
       nullptr},
      {"other acpi devices", DevicePathBuilder().Acpi(0x0C0A41D0, 2).Acpi(0x030141D0, 0).Acpi(0, 0).End(),
       "Acpi(PNP0C0A,0x2)/Keyboard(0x0)/Acpi(0x00000000,0x0)", nullptr},
      {"storage", DevicePathBuilder().Scsi(1, 2).NvmeNamespace(1, 0x0807060504030201ULL).CdRom(0, 0x100, 0x200).End(),
       "Scsi(0x1,0x2)/NVMe(0x1,01-02-03-04-05-06-07-08)/CDROM(0x0,0x100,0x200)",
       "Scsi(0x1,0x2)/NVMe(0x1,01-02-03-04-05-06-07-08)/CDROM(0x0)"},
      {"unknown and short nodes",
       DevicePathBuilder().Raw(3, 99, 6, {0xAB, 0xCD}).Raw(0x42, 1, 4).Raw(1, 1, 5, {7}).End(),
       "Msg(99,ABCD)/Path(66,1)/HardwarePath(1,07)", nullptr},
      {"instances", DevicePathBuilder().PciRoot(0).EndInstance().PciRoot(1).Pci(1, 0).End(),
       "PciRoot(0x0),PciRoot(0x1)/Pci(0x1,0x0)", nullptr},
      {"end only", DevicePathBuilder().End(), "", nullptr},
  };
}

// Runs each case through the full form, the display-only form and the shortcut form. The trace
// names the case, since the loop gives a failure no other sign of which path it was.
TEST(DevicePathTextTest, NodesHaveTheirTextForms) {
  for (const TextCase &Case : TextCases()) {
    SCOPED_TRACE(Case.What);
    std::optional<std::u16string> Full = sim::DevicePathToText(Case.Path, false, false);
    std::optional<std::u16string> Short = sim::DevicePathToText(Case.Path, true, false);
    // The results are dereferenced below, which is undefined for an empty optional, so a path
    // without text has to stop the test here.
    ASSERT_TRUE(Full && Short);
    EXPECT_EQ(Narrow(*Full), Case.Text);
    EXPECT_EQ(Narrow(*Short), Case.DisplayOnly != nullptr ? Case.DisplayOnly : Case.Text);
    // Shortcuts change no text: a RAM disk's text made with them is found in its file system's made without.
    EXPECT_EQ(sim::DevicePathToText(Case.Path, false, true), Full);
  }
}

TEST(DevicePathTextTest, MalformedPathsHaveNoText) {
  // Raw's third argument is the length written in the node's header. Here it is 2, less than the 4
  // bytes of the header itself.
  EXPECT_FALSE(sim::DevicePathToText(DevicePathBuilder().PciRoot(0).Raw(1, 1, 2).End()));
  EXPECT_FALSE(sim::DevicePathToText(DevicePathBuilder().PciRoot(0).Bytes())) << "no end node";
  EXPECT_FALSE(sim::DevicePathToText(DevicePathBuilder().Raw(1, 1, 200).End())) << "a node past the bytes";
}

// Puts the protocol into an attached machine and calls it through its function table, as an image
// would, where the tests above call the C++ function directly.
class DevicePathTextProtocolTest : public AttachedMachine {
 protected:
  DevicePathTextProtocolTest() { sim::InstallDevicePathText(M); }

  // Looks the interface up anew at each call. The lookup leaves no pool memory behind, so the
  // counts of live allocations in the tests are those of the returned texts.
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText() {
    VOID *Interface = nullptr;
    EXPECT_EQ(Bs->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    return static_cast<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *>(Interface);
  }

  // A member and not a temporary, because Dp() hands out a pointer into these bytes that has to
  // stay valid for the whole test.
  const Bytes Path = DevicePathBuilder().PciRoot(0).Pci(2, 0).Usb(1, 0).End();
  const auto *Dp() const { return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()); }
};

TEST_F(DevicePathTextProtocolTest, TextsArePoolMemoryTheCallerFrees) {
  CHAR16 *Text = ToText()->ConvertDevicePathToText(Dp(), FALSE, FALSE);
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(std::u16string(Text), u"PciRoot(0x0)/Pci(0x2,0x0)/USB(0x1,0x0)");
  std::vector<sim::AllocationRecord> Live = M.Memory().Live();
  ASSERT_EQ(Live.size(), 1u);
  EXPECT_EQ(Live[0].Address, Text);
  // The size of the literal counts its terminator: 38 characters and a null, 39 units of 2 bytes,
  // make 78 bytes.
  EXPECT_EQ(Live[0].Size, sizeof(u"PciRoot(0x0)/Pci(0x2,0x0)/USB(0x1,0x0)"));
  EXPECT_EQ(Live[0].Type, EfiBootServicesData);

  // The third node starts behind the PciRoot node of 12 bytes and the Pci node of 6. The node call
  // prints that node alone, although the path goes on with an end node.
  const auto *Third = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data() + 12 + 6);
  CHAR16 *Node = ToText()->ConvertDeviceNodeToText(Third, FALSE, FALSE);
  ASSERT_NE(Node, nullptr);
  EXPECT_EQ(std::u16string(Node), u"USB(0x1,0x0)");

  EXPECT_EQ(Bs->FreePool(Text), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePool(Node), EFI_SUCCESS);
  EXPECT_TRUE(M.Memory().Live().empty());
  EXPECT_TRUE(M.Memory().Errors().empty());
}

TEST_F(DevicePathTextProtocolTest, NoTextForNothingAMalformedPathOrAFailedAllocation) {
  EXPECT_EQ(ToText()->ConvertDevicePathToText(nullptr, FALSE, FALSE), nullptr);
  EXPECT_EQ(ToText()->ConvertDeviceNodeToText(nullptr, FALSE, FALSE), nullptr);
  // A node length of 0 would keep a walk on the same node for good, so it must be refused before
  // the walk moves on.
  Bytes Malformed = DevicePathBuilder().PciRoot(0).Raw(3, 5, 0).End();
  EXPECT_EQ(ToText()->ConvertDevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Malformed.data()),
                                              FALSE, FALSE),
            nullptr);
  // The count starts at this call, so 1 means the next allocation, which is the one for the text.
  M.Memory().FailNthAllocation(1);
  EXPECT_EQ(ToText()->ConvertDevicePathToText(Dp(), FALSE, FALSE), nullptr);
  EXPECT_TRUE(M.Memory().Live().empty());
}

TEST_F(DevicePathTextProtocolTest, InstalledOnceAndRemovable) {
  // The fixture's constructor has already installed the protocols, so this is the second
  // installation and the next line the third. Both give the handle of the first.
  EFI_HANDLE Handle = sim::InstallDevicePathText(M);
  EXPECT_EQ(sim::InstallDevicePathText(M), Handle);
  VOID *Interface = nullptr;
  EXPECT_EQ(Bs->LocateProtocol(&gEfiDevicePathUtilitiesProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  UINTN Count = 0;
  EFI_HANDLE *Found = nullptr;
  ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiDevicePathToTextProtocolGuid, nullptr, &Count, &Found),
            EFI_SUCCESS);
  EXPECT_EQ(Count, 1u);
  Bs->FreePool(Found);

  // One removal undoes all three installations, as they are not counted, and it takes the
  // utilities protocol away together with the text protocol.
  sim::RemoveDevicePathText(M);
  EXPECT_EQ(Bs->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->LocateProtocol(&gEfiDevicePathUtilitiesProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
}

}  // namespace
