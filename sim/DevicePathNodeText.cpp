// The text form of one device path node.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "sim/DevicePathNodes.h"
#include "sim/DevicePathText.h"
#include "sim/Guid.h"

namespace sim {

namespace {

constexpr uint8_t kHwPcCard = 0x02;
constexpr uint8_t kHwController = 0x05;
constexpr uint8_t kHwBmc = 0x06;
constexpr uint8_t kAcpiAdr = 0x03;
constexpr uint8_t kMsgAtapi = 0x01;
constexpr uint8_t kMsgFibreChannel = 0x03;
constexpr uint8_t kMsgVendor = 0x0a;
constexpr uint8_t kMsgEmmc = 0x1d;
constexpr uint8_t kMsgSd = 0x1a;
constexpr uint8_t kMediaProtocol = 0x05;
constexpr uint8_t kMediaFvFile = 0x06;
constexpr uint8_t kMediaFv = 0x07;
constexpr uint8_t kMediaOffset = 0x08;
constexpr uint8_t kBbsType = 0x05;

constexpr uint32_t kEisaPnp = 0x41D0;  // "PNP" in the compressed letters of an EISA ID

// RamDisk compares a node's type with these four GUIDs to choose a named form over the general
// one.
constexpr EFI_GUID kVirtualDisk = {0x77AB535A, 0x45FC, 0x624B, {0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E}};
constexpr EFI_GUID kVirtualCd = {0x3D5ABD30, 0x4175, 0x87CE, {0x6D, 0x64, 0xD2, 0xAD, 0xE5, 0x23, 0xC4, 0xBB}};
constexpr EFI_GUID kPersistentVirtualDisk = {
    0x5CEA02C9, 0x4D07, 0x69D3, {0x26, 0x9F, 0x44, 0x96, 0xFB, 0xE0, 0x96, 0xF9}};
constexpr EFI_GUID kPersistentVirtualCd = {
    0x08018188, 0x42CD, 0xBB48, {0x10, 0x0F, 0x53, 0x87, 0xD5, 0x3D, 0xED, 0x3D}};

// The attribute lets the compiler check the arguments against the pattern, as it does for printf.
std::string Format(const char *Pattern, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *Pattern, ...) {
  // Output beyond 159 characters is cut, so data of unbounded length must be joined outside, as
  // HexBytes does byte by byte.
  char Buffer[160];
  va_list Arguments;
  va_start(Arguments, Pattern);
  std::vsnprintf(Buffer, sizeof(Buffer), Pattern, Arguments);
  va_end(Arguments);
  return Buffer;
}

// Upper-case digits without leading zeros: 0 gives "0x0" and 31 gives "0x1F". The prefix is what
// makes the parser read it back as hexadecimal.
std::string Hex(uint64_t Value) { return Format("0x%" PRIX64, Value); }

// Two digits a byte, with the separator only between bytes: 0A 1B with "-" gives "0A-1B".
std::string HexBytes(const uint8_t *Bytes, size_t Size, const char *Separator = "") {
  std::string Text;
  for (size_t Index = 0; Index < Size; Index++) {
    if (Index > 0) Text += Separator;
    Text += Format("%02X", Bytes[Index]);
  }
  return Text;
}

std::string GuidText(const EFI_GUID &G) {
  return Format("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", G.Data1, G.Data2, G.Data3, G.Data4[0], G.Data4[1],
                G.Data4[2], G.Data4[3], G.Data4[4], G.Data4[5], G.Data4[6], G.Data4[7]);
}

std::string Ipv4Text(const uint8_t *A) { return Format("%u.%u.%u.%u", A[0], A[1], A[2], A[3]); }

// The fields of one node, read at offsets from its start.
class Node {
 public:
  // Holds the pointer without copying, so the node's bytes must outlive this object. The field
  // readers do not check the length; callers compare Length() with the end of the last field
  // first.
  explicit Node(const EFI_DEVICE_PATH_PROTOCOL *N) : node_(N) {}

  size_t Length() const { return NodeLength(node_); }
  const uint8_t *At(size_t Offset) const { return reinterpret_cast<const uint8_t *>(node_) + Offset; }
  uint8_t U8(size_t Offset) const { return *At(Offset); }
  uint16_t U16(size_t Offset) const { return NodeField<uint16_t>(node_, Offset); }
  uint32_t U32(size_t Offset) const { return NodeField<uint32_t>(node_, Offset); }
  uint64_t U64(size_t Offset) const { return NodeField<uint64_t>(node_, Offset); }
  EFI_GUID Guid(size_t Offset) const { return NodeField<EFI_GUID>(node_, Offset); }
  // Bytes from Offset to the node's end, as the text of a vendor node's data.
  std::string Data(size_t Offset) const { return Length() > Offset ? HexBytes(At(Offset), Length() - Offset) : ""; }

 private:
  const EFI_DEVICE_PATH_PROTOCOL *node_;
};

// One char becomes one unit, which suits the ASCII texts built here. File paths, URIs and network
// names are built as UTF-16 directly.
std::u16string Widen(const std::string &Text) { return std::u16string(Text.begin(), Text.end()); }

// ASCII bytes up to the first NUL or Size.
std::u16string AsciiField(const uint8_t *Bytes, size_t Size) {
  std::u16string Text;
  for (size_t Index = 0; Index < Size && Bytes[Index] != 0; Index++) Text += static_cast<char16_t>(Bytes[Index]);
  return Text;
}

// The fallback for nodes without a form of their own, or too short for it. It gives the subtype in
// decimal and the payload in hexadecimal: a hardware node of subtype 9 holding 01 02 becomes
// HardwarePath(9,0102). Types outside the five named ones put their type number first, as
// Path(type,subtype).
std::string Generic(const Node &N, uint8_t Type, uint8_t SubType) {
  std::string Head;
  switch (Type) {
    case HARDWARE_DEVICE_PATH: Head = Format("HardwarePath(%u", SubType); break;
    case ACPI_DEVICE_PATH: Head = Format("AcpiPath(%u", SubType); break;
    case MESSAGING_DEVICE_PATH: Head = Format("Msg(%u", SubType); break;
    case MEDIA_DEVICE_PATH: Head = Format("MediaPath(%u", SubType); break;
    case kBbsType: Head = Format("BbsPath(%u", SubType); break;
    default: Head = Format("Path(%u,%u", Type, SubType); break;
  }
  std::string Data = N.Data(4);
  return Head + (Data.empty() ? "" : "," + Data) + ")";
}

std::string Vendor(const char *Name, const Node &N) {
  // The data starts after the 4-byte header and the 16-byte GUID; without data the comma is left
  // out too.
  std::string Data = N.Data(20);
  return std::string(Name) + "(" + GuidText(N.Guid(4)) + (Data.empty() ? "" : "," + Data) + ")";
}

// An EISA ID: three compressed letters and four hexadecimal digits ("PNP0A03").
std::string EisaId(uint32_t Id) {
  // Each letter is five bits counted from '@': 0x41D0 gives 16, 14, 16, that is "PNP". The closing
  // 0 ends the string for %s below.
  char Letters[4] = {static_cast<char>('@' + ((Id >> 10) & 0x1F)), static_cast<char>('@' + ((Id >> 5) & 0x1F)),
                     static_cast<char>('@' + (Id & 0x1F)), 0};
  for (int Index = 0; Index < 3; Index++) {
    // Five bits reach 31 but the alphabet ends at 26, and 0 would give '@'. Such an ID is written
    // as a plain number, which the parser also accepts.
    if (Letters[Index] < 'A' || Letters[Index] > 'Z') return Format("0x%08X", Id);
  }
  return Format("%s%04X", Letters, Id >> 16);
}

std::string Acpi(const Node &N) {
  uint32_t Hid = N.U32(4);
  std::string Uid = Hex(N.U32(8));
  // The lower half holds the letters and the upper half the device number, so 0x0A0341D0 with UID
  // 0 becomes PciRoot(0x0). Other PNP devices fall through to the general form, such as
  // Acpi(PNP0C0F,0x1).
  if ((Hid & 0xFFFF) == kEisaPnp) {
    switch (Hid >> 16) {
      case 0x0A03: return "PciRoot(" + Uid + ")";
      case 0x0A08: return "PcieRoot(" + Uid + ")";
      case 0x0604: return "Floppy(" + Uid + ")";
      case 0x0301: return "Keyboard(" + Uid + ")";
      case 0x0501: return "Serial(" + Uid + ")";
      case 0x0401: return "ParallelPort(" + Uid + ")";
    }
  }
  return "Acpi(" + EisaId(Hid) + "," + Uid + ")";
}

std::string AcpiAdr(const Node &N) {
  std::string Text = "AcpiAdr(";
  // Only whole 32-bit entries are written; one to three bytes left over at the end do not appear.
  for (size_t Offset = 4; Offset + 4 <= N.Length(); Offset += 4) Text += (Offset > 4 ? "," : "") + Hex(N.U32(Offset));
  return Text + ")";
}

std::string Mac(const Node &N) {
  // The address field takes 32 bytes from offset 4 whatever the address length, so the type sits
  // at 36.
  uint8_t IfType = N.U8(36);
  size_t Size = IfType <= 1 ? 6 : 32;  // Ethernet, and type 0 (none given): six bytes
  return "MAC(" + HexBytes(N.At(4), Size) + "," + Hex(IfType) + ")";
}

std::string Ipv4(const Node &N, bool DisplayOnly) {
  std::string Remote = Ipv4Text(N.At(8));
  if (DisplayOnly) return "IPv4(" + Remote + ")";
  uint16_t Protocol = N.U16(16);
  std::string ProtocolText = Protocol == 6 ? "TCP" : Protocol == 17 ? "UDP" : Hex(Protocol);
  // The remote address leads the text although the local one comes first in the node. The ports at
  // offsets 12 and 14 are not shown.
  std::string Text =
      "IPv4(" + Remote + "," + ProtocolText + "," + (N.U8(18) != 0 ? "Static" : "DHCP") + "," + Ipv4Text(N.At(4));
  // Gateway and mask occupy offsets 19 to 26. A shorter node ends before them, and the text then
  // stops after the local address.
  if (N.Length() >= 27) Text += "," + Ipv4Text(N.At(19)) + "," + Ipv4Text(N.At(23));
  return Text + ")";
}

std::string HardDrive(const Node &N, bool DisplayOnly) {
  // The signature at 24 has 16 bytes and the MBR type follows at 40, which puts the signature type
  // at 41. It decides how those 16 bytes are read.
  uint8_t SignatureType = N.U8(41);
  std::string Signature;
  if (SignatureType == 1) {
    // An MBR signature uses only the first four bytes of the field.
    Signature = "MBR," + Format("0x%08X", N.U32(24));
  } else if (SignatureType == 2) {
    Signature = "GPT," + GuidText(N.Guid(24));
  } else {
    // The 0 stands in the signature's place, so that start and size stay the fourth and fifth
    // arguments for the parser.
    Signature = Hex(SignatureType) + ",0";
  }
  std::string Text = Format("HD(%u,", N.U32(4)) + Signature;
  if (!DisplayOnly) Text += "," + Hex(N.U64(8)) + "," + Hex(N.U64(16));
  return Text + ")";
}

std::string RamDisk(const Node &N) {
  EFI_GUID Type = N.Guid(20);
  // The instance comes third in both the named and the general form, with the GUID last, so the
  // parser finds it at one index.
  std::string Range = Hex(N.U64(4)) + "," + Hex(N.U64(12)) + "," + Format("%u", N.U16(36));
  if (SameGuid(Type, kVirtualDisk)) return "VirtualDisk(" + Range + ")";
  if (SameGuid(Type, kVirtualCd)) return "VirtualCD(" + Range + ")";
  if (SameGuid(Type, kPersistentVirtualDisk)) return "PersistentVirtualDisk(" + Range + ")";
  if (SameGuid(Type, kPersistentVirtualCd)) return "PersistentVirtualCD(" + Range + ")";
  return "RamDisk(" + Range + "," + GuidText(Type) + ")";
}

// The text of a node of a known type and long enough for it; empty otherwise.
std::string Hardware(const Node &N, uint8_t SubType) {
  // Each case checks that the node reaches the end of its last field before reading it. A node
  // that is too short leaves the switch, and the empty text makes the caller use the generic form,
  // which shows the bytes there are.
  switch (SubType) {
    case HW_PCI_DP:
      // The function is stored at offset 4 and the device at 5, while the text names the device
      // first.
      if (N.Length() >= 6) return "Pci(" + Hex(N.U8(5)) + "," + Hex(N.U8(4)) + ")";
      break;
    case kHwPcCard:
      if (N.Length() >= 5) return "PcCard(" + Hex(N.U8(4)) + ")";
      break;
    case HW_MEMMAP_DP:
      if (N.Length() >= 24) return "MemoryMapped(" + Hex(N.U32(4)) + "," + Hex(N.U64(8)) + "," + Hex(N.U64(16)) + ")";
      break;
    case HW_VENDOR_DP:
      if (N.Length() >= 20) return Vendor("VenHw", N);
      break;
    case kHwController:
      if (N.Length() >= 8) return "Ctrl(" + Hex(N.U32(4)) + ")";
      break;
    case kHwBmc:
      if (N.Length() >= 13) return "BMC(" + Hex(N.U8(4)) + "," + Hex(N.U64(5)) + ")";
      break;
  }
  return "";
}

std::string AcpiNode(const Node &N, uint8_t SubType) {
  if (SubType == ACPI_DP && N.Length() >= 12) return Acpi(N);
  // A length of 8 is the header and one entry, the least that gives the form an argument.
  if (SubType == kAcpiAdr && N.Length() >= 8) return AcpiAdr(N);
  return "";
}

std::string Messaging(const Node &N, uint8_t SubType, bool DisplayOnly) {
  switch (SubType) {
    case kMsgAtapi:
      if (N.Length() >= 8) {
        // Any value but 0 reads as Secondary or Slave, so a byte of 2 comes back from the text as
        // 1.
        return std::string("Ata(") + (N.U8(4) == 0 ? "Primary" : "Secondary") + "," +
               (N.U8(5) == 0 ? "Master" : "Slave") + "," + Hex(N.U16(6)) + ")";
      }
      break;
    case MSG_SCSI_DP:
      if (N.Length() >= 8) return "Scsi(" + Hex(N.U16(4)) + "," + Hex(N.U16(6)) + ")";
      break;
    case kMsgFibreChannel:
      // Offsets 4 to 7 are reserved and left out of the text; the parser writes them as zeros.
      if (N.Length() >= 24) return "Fibre(" + Hex(N.U64(8)) + "," + Hex(N.U64(16)) + ")";
      break;
    case MSG_USB_DP:
      if (N.Length() >= 6) return "USB(" + Hex(N.U8(4)) + "," + Hex(N.U8(5)) + ")";
      break;
    case kMsgVendor:
      if (N.Length() >= 20) return Vendor("VenMsg", N);
      break;
    case MSG_MAC_ADDR_DP:
      if (N.Length() >= 37) return Mac(N);
      break;
    case MSG_IPv4_DP:
      // 19 bytes reach just past the address origin at offset 18; Ipv4 itself checks for the
      // gateway and mask.
      if (N.Length() >= 19) return Ipv4(N, DisplayOnly);
      break;
    case MSG_SATA_DP:
      if (N.Length() >= 10) return "Sata(" + Hex(N.U16(4)) + "," + Hex(N.U16(6)) + "," + Hex(N.U16(8)) + ")";
      break;
    case MSG_NVME_NAMESPACE_DP:
      // The identifier is written byte by byte in memory order, not as a little-endian number, and
      // the parser reads it the same way.
      if (N.Length() >= 16) return "NVMe(" + Hex(N.U32(4)) + "," + HexBytes(N.At(8), 8, "-") + ")";
      break;
    case kMsgSd:
      if (N.Length() >= 5) return "SD(" + Hex(N.U8(4)) + ")";
      break;
    case kMsgEmmc:
      if (N.Length() >= 5) return "eMMC(" + Hex(N.U8(4)) + ")";
      break;
  }
  return "";
}

std::string Media(const Node &N, uint8_t SubType, bool DisplayOnly) {
  switch (SubType) {
    case MEDIA_HARDDRIVE_DP:
      if (N.Length() >= 42) return HardDrive(N, DisplayOnly);
      break;
    case MEDIA_CDROM_DP:
      if (N.Length() >= 24) {
        std::string Entry = Hex(N.U32(4));
        // Display-only text drops start and size, so reading it back gives 0 for both.
        return DisplayOnly ? "CDROM(" + Entry + ")"
                           : "CDROM(" + Entry + "," + Hex(N.U64(8)) + "," + Hex(N.U64(16)) + ")";
      }
      break;
    case MEDIA_VENDOR_DP:
      if (N.Length() >= 20) return Vendor("VenMedia", N);
      break;
    case kMediaProtocol:
      if (N.Length() >= 20) return "Media(" + GuidText(N.Guid(4)) + ")";
      break;
    case kMediaFvFile:
      if (N.Length() >= 20) return "FvFile(" + GuidText(N.Guid(4)) + ")";
      break;
    case kMediaFv:
      if (N.Length() >= 20) return "Fv(" + GuidText(N.Guid(4)) + ")";
      break;
    case kMediaOffset:
      if (N.Length() >= 24) return "Offset(" + Hex(N.U64(8)) + "," + Hex(N.U64(16)) + ")";
      break;
    case MEDIA_RAM_DISK_DP:
      if (N.Length() >= 38) return RamDisk(N);
      break;
  }
  return "";
}

// The UCS-2 text of a file path node, up to its terminator or its end.
std::u16string FilePath(const Node &N) {
  std::u16string Text;
  // The test wants a whole character within the node, so a single odd byte at the end is ignored
  // and a missing terminator does no harm.
  for (size_t Offset = 4; Offset + 2 <= N.Length(); Offset += 2) {
    char16_t Char = N.U16(Offset);
    if (Char == 0) break;
    Text += Char;
  }
  return Text;
}

}  // namespace

// Turns one node into text in three stages: forms whose text is taken from the payload as it is,
// then the readers by type, then the generic form when those give nothing. Path must not be null,
// as its type is read at once.
std::u16string DeviceNodeToText(const EFI_DEVICE_PATH_PROTOCOL *Path, bool DisplayOnly, bool AllowShortcuts) {
  Node N(Path);
  uint8_t Type = Path->Type;
  uint8_t SubType = Path->SubType;
  // A length below 4 does not even cover the header, so only type and subtype are shown. The
  // return also keeps N.Length() - 4 below from wrapping.
  if (N.Length() < END_DEVICE_PATH_LENGTH) return Widen(Format("Path(%u,%u)", Type, SubType));
  if (Type == MESSAGING_DEVICE_PATH && SubType == MSG_URI_DP) {
    return u"Uri(" + AsciiField(N.At(4), N.Length() - 4) + u")";
  }
  // A node shorter than 4 + 32 bytes passes on to Messaging, which has no case for it, and ends up
  // in the generic form.
  if (Type == MESSAGING_DEVICE_PATH && SubType == MSG_WIFI_DP && N.Length() >= 36) {
    return u"Wi-Fi(" + AsciiField(N.At(4), 32) + u")";
  }
  if (Type == MEDIA_DEVICE_PATH && SubType == MEDIA_FILEPATH_DP) return FilePath(N);
  std::string Text;
  switch (Type) {
    case HARDWARE_DEVICE_PATH: Text = Hardware(N, SubType); break;
    case ACPI_DEVICE_PATH: Text = AcpiNode(N, SubType); break;
    case MESSAGING_DEVICE_PATH: Text = Messaging(N, SubType, DisplayOnly); break;
    case MEDIA_DEVICE_PATH: Text = Media(N, SubType, DisplayOnly); break;
  }
  // An empty text is the sign that no reader knew the node or that it was too short.
  return Widen(Text.empty() ? Generic(N, Type, SubType) : Text);
}

std::optional<std::u16string> DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *Path, bool DisplayOnly,
                                               bool AllowShortcuts) {
  // Having no text differs from an empty text, which is what a path of just its end node gives.
  if (Path == nullptr || PathSize(Path) == 0) return std::nullopt;
  std::u16string Text;
  bool First = true;
  // The walk stops only at the end-of-path node, so the path must have one. For bytes of unknown
  // shape, use the overload that takes a vector.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsEndOfPath(Node); Node = NextNode(Node)) {
    if (IsEndNode(Node)) {
      Text += u',';
      // Resetting First keeps a '/' from following the comma, so two instances read "A/B,C".
      First = true;
      continue;
    }
    if (!First) Text += u'/';
    Text += DeviceNodeToText(Node, DisplayOnly, AllowShortcuts);
    First = false;
  }
  return Text;
}

std::optional<std::u16string> DevicePathToText(const std::vector<uint8_t> &Path, bool DisplayOnly,
                                               bool AllowShortcuts) {
  // Within the bytes given, or no text.
  for (size_t At = 0;;) {
    // A whole header must fit before its length is read. An empty vector fails here, and so does a
    // path that runs out without an end node.
    if (At + END_DEVICE_PATH_LENGTH > Path.size()) return std::nullopt;
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data() + At);
    size_t Length = NodeLength(Node);
    // A length under 4 could stall the walk, and one past the vector would lead outside it. The
    // test comes before the end check, so the end node needs a valid length too.
    if (Length < END_DEVICE_PATH_LENGTH || At + Length > Path.size()) return std::nullopt;
    if (IsEndOfPath(Node)) break;
    At += Length;
  }
  // The walk above has reached an end node within the vector, so the pointer version can follow
  // the same lengths without a limit of its own.
  return DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), DisplayOnly, AllowShortcuts);
}

}  // namespace sim
