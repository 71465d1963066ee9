// Device path bytes for tests and for the simulated machine, node by node:
//   std::vector<uint8_t> Path = sim::DevicePathBuilder().PciRoot(0).Pci(2, 0).Usb(1, 0).HardDrive(1).End();
// The builder converts to its bytes; nodes may follow End() for paths with bytes past their end.
// Multi-byte fields are little-endian, as in memory on the machines this system runs on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace sim {

class DevicePathBuilder {
 public:
  DevicePathBuilder() = default;

  // Hardware.
  DevicePathBuilder &Pci(uint8_t Device, uint8_t Function);
  DevicePathBuilder &MemoryMapped(uint32_t MemoryType, uint64_t Start, uint64_t End);
  DevicePathBuilder &Vendor(const EFI_GUID &Guid, const std::vector<uint8_t> &Data = {});
  // ACPI: a PCI root bridge (PNP0A03), or any HID.
  DevicePathBuilder &PciRoot(uint32_t Uid);
  DevicePathBuilder &Acpi(uint32_t Hid, uint32_t Uid);
  // Messaging.
  DevicePathBuilder &Scsi(uint16_t TargetId, uint16_t Lun);
  DevicePathBuilder &Usb(uint8_t ParentPort, uint8_t Interface);
  DevicePathBuilder &Sata(uint16_t HbaPort, uint16_t MultiplierPort = 0xFFFF, uint16_t Lun = 0);
  DevicePathBuilder &NvmeNamespace(uint32_t NamespaceId, uint64_t Eui64 = 0);
  DevicePathBuilder &Mac(const std::array<uint8_t, 6> &Address, uint8_t IfType = 1);  // 1: Ethernet
  DevicePathBuilder &IPv4(const std::array<uint8_t, 4> &Local = {}, const std::array<uint8_t, 4> &Remote = {},
                          uint16_t LocalPort = 0, uint16_t RemotePort = 0, uint16_t Protocol = 6,
                          bool Static = false, const std::array<uint8_t, 4> &Gateway = {},
                          const std::array<uint8_t, 4> &SubnetMask = {});
  DevicePathBuilder &Uri(const std::string &Uri);   // no terminator: the length bounds it
  DevicePathBuilder &WiFi(const std::string &Ssid);  // up to 32 bytes, zero-padded
  // Media. HardDrive with no signature is a GPT partition of a zero GUID.
  DevicePathBuilder &HardDrive(uint32_t Partition, uint64_t Start = 0, uint64_t Size = 0,
                               const std::array<uint8_t, 16> &Signature = {}, uint8_t MbrType = 2,
                               uint8_t SignatureType = 2);
  DevicePathBuilder &CdRom(uint32_t BootEntry, uint64_t Start = 0, uint64_t Size = 0);
  DevicePathBuilder &FilePath(const std::u16string &Path);  // terminated UCS-2
  DevicePathBuilder &RamDisk(uint64_t Start, uint64_t End, const EFI_GUID &Type, uint16_t Instance = 0);
  // The nodes of Path up to its end-of-path node.
  DevicePathBuilder &Append(const std::vector<uint8_t> &Path);
  // Length goes into the node's length field as it is, whatever the payload's size.
  DevicePathBuilder &Raw(uint8_t Type, uint8_t SubType, uint16_t Length, const std::vector<uint8_t> &Payload = {});
  DevicePathBuilder &EndInstance();
  DevicePathBuilder &End();  // the end-of-path node

  const std::vector<uint8_t> &Bytes() const { return bytes_; }
  operator std::vector<uint8_t>() const { return bytes_; }

 private:
  DevicePathBuilder &Node(uint8_t Type, uint8_t SubType, const std::vector<uint8_t> &Payload);

  std::vector<uint8_t> bytes_;
};

}  // namespace sim
