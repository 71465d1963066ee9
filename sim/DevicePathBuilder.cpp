/*
 * Builds UEFI device paths by appending nodes to one growing byte vector. The typed methods lay
 * out a payload with Fields and pass it to Node, which works out the length and hands over to Raw,
 * where the four header bytes and the payload are written. Append instead copies nodes that are
 * already encoded. Nodes come out in the order of the calls, and each call returns the builder so
 * that calls chain. No end node is added unasked: a complete path needs End() after its last node.
 */
#include "sim/DevicePathBuilder.h"

#include <stdexcept>

namespace sim {
namespace {

// A node's payload, field by field.
class Fields {
 public:
  Fields &U8(uint8_t V) {
    bytes_.push_back(V);
    return *this;
  }
  Fields &U16(uint16_t V) { return Le(V, 2); }
  Fields &U32(uint32_t V) { return Le(V, 4); }
  Fields &U64(uint64_t V) { return Le(V, 8); }
  // The first three fields are integers and come out low byte first, while Data4 is a byte array
  // and keeps its order. 8B843E20-8132-4852-... therefore starts 20 3E 84 8B 32 81 52 48.
  Fields &Guid(const EFI_GUID &G) {
    U32(G.Data1).U16(G.Data2).U16(G.Data3);
    return Data(G.Data4, sizeof(G.Data4));
  }
  // P must point to at least Size bytes. A size of 0 adds nothing, as for a Vendor node without
  // data.
  Fields &Data(const void *P, size_t Size) {
    const auto *B = static_cast<const uint8_t *>(P);
    bytes_.insert(bytes_.end(), B, B + Size);
    return *this;
  }
  template <size_t N>
  Fields &Data(const std::array<uint8_t, N> &A) {
    return Data(A.data(), N);
  }
  Fields &Zeros(size_t Count) {
    bytes_.resize(bytes_.size() + Count, 0);
    return *this;
  }
  const std::vector<uint8_t> &Bytes() const { return bytes_; }

 private:
  Fields &Le(uint64_t V, int Size) {
    // Shifting takes the low byte first whatever the byte order of the host: 0x0102 in two bytes
    // gives 02 01.
    for (int I = 0; I < Size; ++I) bytes_.push_back(static_cast<uint8_t>(V >> (8 * I)));
    return *this;
  }
  std::vector<uint8_t> bytes_;
};

constexpr uint32_t kPciRootHid = 0x0A0341D0;  // EISA ID of PNP0A03

}  // namespace

// The length field counts the four header bytes too, so a two-byte PCI payload gives 6.
DevicePathBuilder &DevicePathBuilder::Node(uint8_t Type, uint8_t SubType, const std::vector<uint8_t> &Payload) {
  size_t Length = 4 + Payload.size();
  // The field has 16 bits, and the cast below would cut a larger value. The check runs before
  // anything is written, so a throw leaves the builder as it was.
  if (Length > 0xFFFF) throw std::length_error("device path node longer than 64 KiB");
  return Raw(Type, SubType, static_cast<uint16_t>(Length), Payload);
}

// The payload is copied whole even if Length disagrees with it. A reader that steps by Length then
// lands somewhere other than the next node.
DevicePathBuilder &DevicePathBuilder::Raw(uint8_t Type, uint8_t SubType, uint16_t Length,
                                          const std::vector<uint8_t> &Payload) {
  bytes_.push_back(Type);
  bytes_.push_back(SubType);
  bytes_.push_back(static_cast<uint8_t>(Length));
  bytes_.push_back(static_cast<uint8_t>(Length >> 8));
  bytes_.insert(bytes_.end(), Payload.begin(), Payload.end());
  return *this;
}

DevicePathBuilder &DevicePathBuilder::Pci(uint8_t Device, uint8_t Function) {
  // The node holds the function before the device, the reverse of the arguments: Pci(2, 0) gives
  // the payload 00 02.
  return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, Fields().U8(Function).U8(Device).Bytes());
}

DevicePathBuilder &DevicePathBuilder::MemoryMapped(uint32_t MemoryType, uint64_t Start, uint64_t End) {
  return Node(HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, Fields().U32(MemoryType).U64(Start).U64(End).Bytes());
}

DevicePathBuilder &DevicePathBuilder::Vendor(const EFI_GUID &Guid, const std::vector<uint8_t> &Data) {
  return Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, Fields().Guid(Guid).Data(Data.data(), Data.size()).Bytes());
}

DevicePathBuilder &DevicePathBuilder::PciRoot(uint32_t Uid) { return Acpi(kPciRootHid, Uid); }

DevicePathBuilder &DevicePathBuilder::Acpi(uint32_t Hid, uint32_t Uid) {
  return Node(ACPI_DEVICE_PATH, ACPI_DP, Fields().U32(Hid).U32(Uid).Bytes());
}

DevicePathBuilder &DevicePathBuilder::Scsi(uint16_t TargetId, uint16_t Lun) {
  return Node(MESSAGING_DEVICE_PATH, MSG_SCSI_DP, Fields().U16(TargetId).U16(Lun).Bytes());
}

DevicePathBuilder &DevicePathBuilder::Usb(uint8_t ParentPort, uint8_t Interface) {
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, Fields().U8(ParentPort).U8(Interface).Bytes());
}

DevicePathBuilder &DevicePathBuilder::Sata(uint16_t HbaPort, uint16_t MultiplierPort, uint16_t Lun) {
  return Node(MESSAGING_DEVICE_PATH, MSG_SATA_DP, Fields().U16(HbaPort).U16(MultiplierPort).U16(Lun).Bytes());
}

DevicePathBuilder &DevicePathBuilder::NvmeNamespace(uint32_t NamespaceId, uint64_t Eui64) {
  return Node(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, Fields().U32(NamespaceId).U64(Eui64).Bytes());
}

DevicePathBuilder &DevicePathBuilder::Mac(const std::array<uint8_t, 6> &Address, uint8_t IfType) {
  // The address field is 32 bytes wide whatever the address length. The zeros put IfType at offset
  // 36 of the node, where DevicePathNodeText.cpp reads it.
  return Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Fields().Data(Address).Zeros(32 - 6).U8(IfType).Bytes());
}

DevicePathBuilder &DevicePathBuilder::IPv4(const std::array<uint8_t, 4> &Local, const std::array<uint8_t, 4> &Remote,
                                           uint16_t LocalPort, uint16_t RemotePort, uint16_t Protocol, bool Static,
                                           const std::array<uint8_t, 4> &Gateway,
                                           const std::array<uint8_t, 4> &SubnetMask) {
  Fields F;
  // Local comes before remote here, and the text form has them the other way round. With gateway
  // and mask the payload is 23 bytes, so the node length is 27.
  F.Data(Local).Data(Remote).U16(LocalPort).U16(RemotePort).U16(Protocol).U8(Static ? 1 : 0);
  return Node(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, F.Data(Gateway).Data(SubnetMask).Bytes());
}

DevicePathBuilder &DevicePathBuilder::Uri(const std::string &Uri) {
  return Node(MESSAGING_DEVICE_PATH, MSG_URI_DP, Fields().Data(Uri.data(), Uri.size()).Bytes());
}

DevicePathBuilder &DevicePathBuilder::WiFi(const std::string &Ssid) {
  // This must precede the padding below, because 32 - size is unsigned and would wrap to a huge
  // count for a longer name.
  if (Ssid.size() > 32) throw std::length_error("SSID longer than 32 bytes");
  Fields F;
  F.Data(Ssid.data(), Ssid.size()).Zeros(32 - Ssid.size());
  return Node(MESSAGING_DEVICE_PATH, MSG_WIFI_DP, F.Bytes());
}

DevicePathBuilder &DevicePathBuilder::HardDrive(uint32_t Partition, uint64_t Start, uint64_t Size,
                                                const std::array<uint8_t, 16> &Signature, uint8_t MbrType,
                                                uint8_t SignatureType) {
  Fields F;
  // The payload adds up to 4 + 8 + 8 + 16 + 1 + 1 = 38 bytes, so the node is 42 long, the least
  // that the text conversion accepts for a hard drive.
  F.U32(Partition).U64(Start).U64(Size).Data(Signature).U8(MbrType).U8(SignatureType);
  return Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, F.Bytes());
}

DevicePathBuilder &DevicePathBuilder::CdRom(uint32_t BootEntry, uint64_t Start, uint64_t Size) {
  return Node(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, Fields().U32(BootEntry).U64(Start).U64(Size).Bytes());
}

DevicePathBuilder &DevicePathBuilder::FilePath(const std::u16string &Path) {
  Fields F;
  for (char16_t C : Path) F.U16(C);
  // The terminator is part of the payload and of the length: a two-character path makes a node of
  // 4 + 4 + 2 = 10 bytes, an empty one a node of 6.
  return Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, F.U16(0).Bytes());
}

DevicePathBuilder &DevicePathBuilder::RamDisk(uint64_t Start, uint64_t End, const EFI_GUID &Type, uint16_t Instance) {
  return Node(MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, Fields().U64(Start).U64(End).Guid(Type).U16(Instance).Bytes());
}

// Walks the headers first, so that At ends up as the number of bytes to copy. The walk stops at
// the end-of-path node or when fewer than four bytes are left, and end-of-instance nodes are
// copied like others. Since copying waits for the whole walk, a malformed path throws without
// changing the builder.
DevicePathBuilder &DevicePathBuilder::Append(const std::vector<uint8_t> &Path) {
  size_t At = 0;
  while (At + 4 <= Path.size()) {
    size_t Length = Path[At + 2] | (Path[At + 3] << 8);
    if (Path[At] == END_DEVICE_PATH_TYPE && Path[At + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) break;
    // A length below 4 cannot cover its own header, and 0 would keep the loop on the same node for
    // ever.
    if (Length < 4 || At + Length > Path.size()) throw std::invalid_argument("malformed device path");
    At += Length;
  }
  bytes_.insert(bytes_.end(), Path.begin(), Path.begin() + At);
  return *this;
}

DevicePathBuilder &DevicePathBuilder::EndInstance() {
  return Node(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, {});
}

DevicePathBuilder &DevicePathBuilder::End() { return Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {}); }

}  // namespace sim
