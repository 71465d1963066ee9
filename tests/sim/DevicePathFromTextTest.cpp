// The device path from text protocol: every text the to-text side makes reads back into the
// path it came from; unknown texts are file paths; results are pool memory of the caller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MachineFixture.h"
#include "platform/uefi/RamDisk.h"
#include "sim/DevicePathBuilder.h"
#include "sim/DevicePathFromText.h"
#include "sim/DevicePathText.h"

namespace {

using sim::DevicePathBuilder;
using Bytes = std::vector<uint8_t>;

constexpr EFI_GUID kVendor = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
// The bytes of kVendor as they lie in a node: the first three fields little-endian, the last eight
// in order. Keep both in step, since the expected paths use either form.
const Bytes kVendorBytes = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const std::array<uint8_t, 6> kMac = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

// The low Size bytes of Value, lowest first: Le(0x12345678, 4) gives 78 56 34 12. Size must not
// exceed 8, as shifting a 64-bit value by 64 or more is undefined.
Bytes Le(uint64_t Value, int Size) {
  Bytes Out;
  for (int I = 0; I < Size; ++I) Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
  return Out;
}
// Joins fields into one payload, for nodes made of several values.
Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) Out.insert(Out.end(), Part.begin(), Part.end());
  return Out;
}
// Builds a node the builder has no method for. The length is worked out as header plus payload, so
// these nodes are consistent, unlike what Raw allows. No end node is added, since the result goes
// into a longer path through Append.
Bytes Node(uint8_t Type, uint8_t SubType, const Bytes &Payload) {
  return DevicePathBuilder().Raw(Type, SubType, static_cast<uint16_t>(4 + Payload.size()), Payload);
}

// Different bytes in each place, so that a signature read back in the wrong order does not compare
// equal.
std::array<uint8_t, 16> Signature() {
  std::array<uint8_t, 16> S;
  for (size_t I = 0; I < S.size(); ++I) S[I] = static_cast<uint8_t>(0xA0 + I);
  return S;
}

// What labels the case in failure messages. Path is both the input of the conversion to text and
// the result expected from reading that text back.
struct RoundTrip {
  const char *What;
  Bytes Path;
};

// Paths with every node form of the to-text side.
std::vector<RoundTrip> Paths() {
  // A node form added to the to-text side needs an entry here, or its way back goes untested. The
  // generic forms use types or subtypes without a text of their own, and known ones with an
  // unfitting size, such as type 1, subtype 1 with length 5 where a Pci node has 6. The entries
  // with several instances and with nothing but an end node cover the structure of the path rather
  // than its nodes.
  return {
      {"hardware", DevicePathBuilder()
                       .PciRoot(0)
                       .Pci(0x1F, 2)
                       .MemoryMapped(11, 0x1000, 0x1FFF)
                       .Vendor(kVendor)
                       .Vendor(kVendor, {0x01, 0xAB})
                       .Append(Node(1, 2, {7}))
                       .Append(Node(1, 5, Le(0x12345678, 4)))
                       .Append(Node(1, 6, Cat({{3}, Le(0xFEDC0000, 8)})))
                       .End()},
      {"acpi", DevicePathBuilder()
                   .Acpi(0x0A0841D0, 1)
                   .Acpi(0x060441D0, 0)
                   .Acpi(0x030141D0, 0)
                   .Acpi(0x050141D0, 1)
                   .Acpi(0x040141D0, 0)
                   .Acpi(0x0C0A41D0, 2)
                   .Acpi(0, 0)
                   .Append(Node(2, 3, Cat({Le(0x80010100, 4), Le(0x80010200, 4)})))
                   .End()},
      {"messaging", DevicePathBuilder()
                        .Append(Node(3, 1, {1, 1, 0x02, 0x00}))
                        .Scsi(1, 2)
                        .Append(Node(3, 3, Cat({Le(0, 4), Le(0x5000C500, 8), Le(0x10, 8)})))
                        .Usb(1, 0)
                        .Append(Node(3, 10, kVendorBytes))
                        .Sata(0)
                        .NvmeNamespace(1, 0x0807060504030201ULL)
                        .Append(Node(3, 0x1a, {2}))
                        .Append(Node(3, 0x1d, {0}))
                        .End()},
      {"network", DevicePathBuilder()
                      .Mac(kMac)
                      .Mac(kMac, 71)
                      .WiFi("HomeNet")
                      .IPv4({10, 0, 0, 2}, {10, 0, 0, 1})
                      .IPv4({10, 0, 0, 2}, {10, 0, 0, 1}, 0, 0, 17, true, {10, 0, 0, 254}, {255, 255, 255, 0})
                      .Uri("http://h/a,b.efi")
                      .End()},
      {"media", DevicePathBuilder()
                    .HardDrive(1, 0x800, 0x100000, Signature())
                    .HardDrive(2, 0x3F, 0x1F3C8D, {0x5F, 0x91, 0x6A, 0xA0}, 1, 1)
                    .CdRom(1, 0x13, 0x2000)
                    .Append(Node(4, 3, Cat({kVendorBytes, {0xCA, 0xFE}})))
                    .Append(Node(4, 5, kVendorBytes))
                    .Append(Node(4, 6, kVendorBytes))
                    .Append(Node(4, 7, kVendorBytes))
                    .Append(Node(4, 8, Cat({Le(0, 4), Le(0x200, 8), Le(0x3FF, 8)})))
                    .FilePath(u"\\EFI\\BOOT\\BOOTAA64.EFI")
                    .End()},
      {"ram disks", DevicePathBuilder()
                        .RamDisk(0x10000000, 0x1FFFFFFF, gEfiVirtualDiskGuid)
                        .RamDisk(0x10000000, 0x1FFFFFFF, gEfiVirtualCdGuid, 1)
                        .RamDisk(0x20000000, 0x2FFFFFFF, gEfiPersistentVirtualDiskGuid)
                        .RamDisk(0x7E5A2018, 0x7E6A2017, gEfiPersistentVirtualCdGuid)
                        .RamDisk(0x1000, 0x1FFF, kVendor, 12)
                        .End()},
      {"generic forms", DevicePathBuilder()
                            .Raw(3, 99, 6, {0xAB, 0xCD})
                            .Raw(0x42, 1, 4)
                            .Raw(1, 1, 5, {7})
                            .Raw(2, 9, 5, {1})
                            .Raw(4, 99, 5, {2})
                            .Raw(5, 1, 6, {1, 2})
                            .End()},
      {"instances", DevicePathBuilder().PciRoot(0).EndInstance().PciRoot(1).Pci(1, 0).End()},
      {"end only", DevicePathBuilder().End()},
  };
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. A failed conversion
// is therefore recorded, and the caller goes on with an empty text.
std::u16string Text(const Bytes &Path, bool DisplayOnly = false, bool Shortcuts = false) {
  std::optional<std::u16string> Made = sim::DevicePathToText(Path, DisplayOnly, Shortcuts);
  EXPECT_TRUE(Made);
  return Made.value_or(u"");
}

TEST(DevicePathFromTextTest, EveryTextReadsBackIntoItsPath) {
  for (const RoundTrip &Case : Paths()) {
    SCOPED_TRACE(Case.What);
    // Shortcuts change how a node is written, not what it means, so both spellings must lead to
    // the same bytes.
    for (bool Shortcuts : {false, true}) {
      std::u16string Made = Text(Case.Path, false, Shortcuts);
      // Narrows each code unit to a char, which is good enough for a trace message as long as the
      // text is ASCII.
      SCOPED_TRACE(std::string(Made.begin(), Made.end()));
      // An empty optional never equals a path, so a text that can't be read fails here as well.
      EXPECT_EQ(sim::DevicePathFromText(Made), Case.Path);
    }
  }
}

TEST(DevicePathFromTextTest, ShortFormsReadWithTheFieldsTheyLeaveOutAsZero) {
  Bytes Full = DevicePathBuilder()
                   .IPv4({10, 0, 0, 2}, {10, 0, 0, 1})
                   .HardDrive(1, 0x800, 0x100000, Signature())
                   .CdRom(1, 0x13, 0x2000)
                   .End();
  // What is left after the display-only text: the remote address of the IPv4 node, the partition
  // number and signature of the hard drive, and the boot entry of the CD-ROM. Ports and protocol
  // are passed as zero explicitly, because reading must not fill in anything the text did not say.
  Bytes Short = DevicePathBuilder().IPv4({}, {10, 0, 0, 1}, 0, 0, 0).HardDrive(1, 0, 0, Signature()).CdRom(1).End();
  // The second argument asks for the display-only form, which loses fields, so Full itself cannot
  // come back.
  EXPECT_EQ(sim::DevicePathFromText(Text(Full, true)), Short);
}

TEST(DevicePathFromTextTest, TextsOfNoKnownNodeAreFilePaths) {
  // A single node comes back without an end node, whereas the path made from the same text below
  // has one.
  EXPECT_EQ(sim::DeviceNodeFromText(u"EFI\\BOOT\\BOOTAA64.efi"),
            Bytes(DevicePathBuilder().FilePath(u"EFI\\BOOT\\BOOTAA64.efi")));
  EXPECT_EQ(sim::DevicePathFromText(u"EFI\\BOOT\\BOOTAA64.efi"),
            Bytes(DevicePathBuilder().FilePath(u"EFI\\BOOT\\BOOTAA64.efi").End()));
  // A file path can follow known nodes: the first two are recognised by name, while "Unknown(1)"
  // is kept letter for letter, parentheses included.
  EXPECT_EQ(sim::DevicePathFromText(u"PersistentVirtualCD(0x1000,0x1FFF,0)/CDROM(0x1,0x0,0x2)/Unknown(1)"),
            Bytes(DevicePathBuilder()
                      .RamDisk(0x1000, 0x1FFF, gEfiPersistentVirtualCdGuid)
                      .CdRom(1, 0, 2)
                      .FilePath(u"Unknown(1)")
                      .End()));
  // No text gives no node, not a file path with an empty name.
  EXPECT_FALSE(sim::DeviceNodeFromText(u""));
  // One empty node makes the whole path fail; the valid nodes around it are not returned.
  EXPECT_FALSE(sim::DevicePathFromText(u"PciRoot(0x0)//Pci(0x1,0x0)")) << "an empty node";
}

class DevicePathFromTextProtocolTest : public AttachedMachine {
 protected:
  // Looks the protocol up anew on each call, as an application would. If it is missing, the
  // failure is recorded and the null pointer returned, so the caller's next use of it would crash.
  EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *FromText() {
    VOID *Interface = nullptr;
    EXPECT_EQ(Bs->LocateProtocol(&gEfiDevicePathFromTextProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    return static_cast<EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *>(Interface);
  }
  // The protocol returns a bare pointer without a length, so the caller has to say how many bytes
  // to compare. Size must stay within the allocation.
  static Bytes Copy(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t Size) {
    const auto *Start = reinterpret_cast<const uint8_t *>(Path);
    return Bytes(Start, Start + Size);
  }
};

TEST_F(DevicePathFromTextProtocolTest, PathsAndNodesArePoolMemoryTheCallerFrees) {
  Bytes Expected = DevicePathBuilder().PciRoot(0).Pci(2, 0).End();
  EFI_DEVICE_PATH_PROTOCOL *Path = FromText()->ConvertTextToDevicePath(u"PciRoot(0x0)/Pci(0x2,0x0)");
  EFI_DEVICE_PATH_PROTOCOL *Node = FromText()->ConvertTextToDeviceNode(u"Pci(0x2,0x0)");
  ASSERT_NE(Path, nullptr);
  ASSERT_NE(Node, nullptr);
  // A copy of the live allocations, path first because it was converted first. Converting must
  // leave no working memory behind, hence exactly two records.
  std::vector<sim::AllocationRecord> Live = M.Memory().Live();
  ASSERT_EQ(Live.size(), 2u);
  // 12 bytes for PciRoot, 6 for Pci and 4 for the end node: 22 in all.
  EXPECT_EQ(Live[0].Size, Expected.size());
  EXPECT_EQ(Live[0].Type, EfiBootServicesData);
  EXPECT_EQ(Live[1].Size, 6u) << "the node alone";
  EXPECT_EQ(Copy(Path, Expected.size()), Expected);
  // The Pci node lies behind the 12 bytes of PciRoot, at offsets 12 to 17.
  EXPECT_EQ(Copy(Node, 6), Bytes(Expected.begin() + 12, Expected.begin() + 18));
  Bs->FreePool(Path);
  Bs->FreePool(Node);
  EXPECT_TRUE(M.Memory().Live().empty());
}

TEST_F(DevicePathFromTextProtocolTest, NothingForNullOrAFailedAllocation) {
  EXPECT_EQ(FromText()->ConvertTextToDevicePath(nullptr), nullptr);
  EXPECT_EQ(FromText()->ConvertTextToDeviceNode(nullptr), nullptr);
  // Makes the allocation for the result fail. The caller must then get null, with nothing left
  // allocated.
  M.Memory().FailNthAllocation(1);
  EXPECT_EQ(FromText()->ConvertTextToDevicePath(u"PciRoot(0x0)"), nullptr);
  EXPECT_TRUE(M.Memory().Live().empty());
}

TEST_F(DevicePathFromTextProtocolTest, RemovableAloneOrWithTheTextProtocols) {
  VOID *Interface = nullptr;
  // Takes away the from-text protocol alone; the lookup of the to-text protocol below must still
  // succeed.
  sim::RemoveDevicePathFromText(M);
  EXPECT_EQ(Bs->LocateProtocol(&gEfiDevicePathFromTextProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  // The from-text protocol is already gone at this point, so this removal has to cope with its
  // absence. The install that follows brings it back together with the to-text side.
  sim::RemoveDevicePathText(M);
  sim::InstallDevicePathText(M);
  EXPECT_EQ(Bs->LocateProtocol(&gEfiDevicePathFromTextProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
}

}  // namespace
