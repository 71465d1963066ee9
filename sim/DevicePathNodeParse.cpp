// One device path node from its text form (sim/DevicePathFromText.h).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "platform/uefi/RamDisk.h"
#include "sim/DevicePathBuilder.h"
#include "sim/DevicePathFromText.h"

namespace sim {

namespace {

using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

constexpr uint8_t kBbsType = 0x05;

// A node's payload, field by field, little-endian.
class Payload {
 public:
  // The setters take 64-bit values, as Number gives them, and keep the low bytes that fit:
  // U8(0x1FF) stores FF.
  Payload &U8(uint64_t V) { return Le(V, 1); }
  Payload &U16(uint64_t V) { return Le(V, 2); }
  Payload &U32(uint64_t V) { return Le(V, 4); }
  Payload &U64(uint64_t V) { return Le(V, 8); }
  Payload &Field(uint64_t V, int Size) { return Le(V, Size); }
  // Pads with zeros or cuts to exactly Size bytes, so the fields after it keep their offsets
  // whatever the text held.
  Payload &Data(const Bytes &B, size_t Size) {
    Bytes Padded = B;
    Padded.resize(Size, 0);
    bytes_.insert(bytes_.end(), Padded.begin(), Padded.end());
    return *this;
  }
  Payload &Data(const Bytes &B) { return Data(B, B.size()); }
  const Bytes &Get() const { return bytes_; }

 private:
  Payload &Le(uint64_t V, int Size) {
    for (int I = 0; I < Size; ++I) bytes_.push_back(static_cast<uint8_t>(V >> (8 * I)));
    return *this;
  }
  Bytes bytes_;
};

// A node without its length: Payload leaves out the four header bytes, and DeviceNodeFromText
// works out the length from it.
struct Parsed {
  uint8_t Type;
  uint8_t SubType;
  Bytes Payload;
};

// A missing argument reads as an empty string, which Number turns into 0. This is how short forms
// get zeros: HD(1,GPT,guid) has no arguments 3 and 4, so start and size become 0.
std::string Arg(const Args &A, size_t Index) { return Index < A.size() ? A[Index] : ""; }

// Parsing stops at the first character that is not a digit and gives 0 when there is none, so bad
// numbers are not reported. "10" is ten and "0x10" sixteen; a value too large for 64 bits becomes
// the largest one.
uint64_t Number(const std::string &Text) {
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    return std::strtoull(Text.c_str() + 2, nullptr, 16);
  }
  return std::strtoull(Text.c_str(), nullptr, 10);
}
uint64_t Number(const Args &A, size_t Index) { return Number(Arg(A, Index)); }

// Pairs of hexadecimal digits; separators ('-') between them are skipped.
Bytes HexBytes(const std::string &Text) {
  Bytes Out;
  std::string Digits;
  for (char C : Text) {
    // Other characters are dropped before pairing, so a pair may even span a separator.
    if (std::isxdigit(static_cast<unsigned char>(C))) Digits += C;
  }
  // An odd digit at the end has no partner and is dropped.
  for (size_t At = 0; At + 1 < Digits.size(); At += 2) {
    Out.push_back(static_cast<uint8_t>(std::stoul(Digits.substr(At, 2), nullptr, 16)));
  }
  return Out;
}

// "8B843E20-8132-4852-90CC-551A4E4A7F1C" as the bytes of an EFI_GUID in memory.
Bytes GuidBytes(const std::string &Text) {
  Bytes Digits = HexBytes(Text);
  // Sixteen bytes must exist for the fixed indexes below, so a short or empty text is filled up
  // with zeros.
  Digits.resize(16, 0);
  // The first three groups are integers in memory and are reversed, 8B843E20 into 20 3E 84 8B; the
  // last eight bytes keep the order of the text.
  return {Digits[3], Digits[2], Digits[1],  Digits[0],  Digits[5],  Digits[4],  Digits[7],  Digits[6],
          Digits[8], Digits[9], Digits[10], Digits[11], Digits[12], Digits[13], Digits[14], Digits[15]};
}
Bytes GuidBytes(const EFI_GUID &Guid) {
  Bytes Out(sizeof(Guid));
  std::memcpy(Out.data(), &Guid, sizeof(Guid));
  return Out;
}

Bytes Ipv4Address(const std::string &Text) {
  Bytes Out;
  size_t Start = 0;
  while (Out.size() < 4 && Start <= Text.size()) {
    size_t Dot = Text.find('.', Start);
    // For the last part Dot is npos, so the count is huge and substr simply stops at the end of
    // the text.
    Out.push_back(static_cast<uint8_t>(std::strtoul(Text.substr(Start, Dot - Start).c_str(), nullptr, 10)));
    if (Dot == std::string::npos) break;
    Start = Dot + 1;
  }
  Out.resize(4, 0);
  return Out;
}

// "PNP0A03" (three letters, four hexadecimal digits) or a number.
uint32_t EisaId(const std::string &Text) {
  if (Text.size() == 7 && std::isupper(static_cast<unsigned char>(Text[0]))) {
    // Each letter takes five bits, with 'A' as 1 because '@' comes just before it. "PNP" is 16,
    // 14, 16, that is 0x4000 | 0x1C0 | 0x10 = 0x41D0.
    uint32_t Letters = ((Text[0] - '@') << 10) | ((Text[1] - '@') << 5) | (Text[2] - '@');
    // The digits go into the upper half, so "PNP0A03" becomes 0x0A0341D0, the HID that PciRoot
    // uses.
    return Letters | (static_cast<uint32_t>(std::strtoul(Text.substr(3).c_str(), nullptr, 16)) << 16);
  }
  return static_cast<uint32_t>(Number(Text));
}

Bytes Ascii(const std::string &Text) { return Bytes(Text.begin(), Text.end()); }

Parsed AcpiNode(uint32_t Hid, const std::string &Uid) {
  return {ACPI_DEVICE_PATH, ACPI_DP, Payload().U32(Hid).U32(Number(Uid)).Get()};
}

// The GUID is always 16 bytes, so the vendor's data starts at offset 20 of the node, where the
// text conversion looks for it.
Parsed Vendor(uint8_t Type, uint8_t SubType, const Args &A) {
  return {Type, SubType, Payload().Data(GuidBytes(Arg(A, 0))).Data(HexBytes(Arg(A, 1))).Get()};
}

Parsed Generic(uint8_t Type, const std::string &SubType, const std::string &Data) {
  return {Type, static_cast<uint8_t>(Number(SubType)), HexBytes(Data)};
}

Parsed Ipv4(const Args &A) {
  std::string Protocol = Arg(A, 1);
  uint64_t ProtocolNumber = Protocol == "TCP" ? 6 : Protocol == "UDP" ? 17 : Number(Protocol);
  Payload P;
  // The text form carries no ports, so both are written as 0.
  P.Data(Ipv4Address(Arg(A, 3))).Data(Ipv4Address(Arg(A, 0))).U16(0).U16(0).U16(ProtocolNumber);
  P.U8(Arg(A, 2) == "Static" ? 1 : 0).Data(Ipv4Address(Arg(A, 4))).Data(Ipv4Address(Arg(A, 5)));
  return {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, P.Get()};
}

Parsed HardDrive(const Args &A) {
  std::string Kind = Arg(A, 1);
  Bytes Signature;
  uint64_t MbrType = 0;
  // For a kind that is neither MBR nor GPT the argument is the signature type itself, as in
  // HD(1,0x0,0). The MBR type and the signature then stay 0.
  uint64_t SignatureType = Number(Kind);
  if (Kind == "MBR") {
    // An MBR signature is a 32-bit number; the 16-byte field below pads it with twelve zeros.
    Signature = Payload().U32(Number(A, 2)).Get();
    MbrType = SignatureType = 1;
  } else if (Kind == "GPT") {
    Signature = GuidBytes(Arg(A, 2));
    MbrType = SignatureType = 2;
  }
  Payload P;
  P.U32(Number(A, 0)).U64(Number(A, 3)).U64(Number(A, 4)).Data(Signature, 16).U8(MbrType).U8(SignatureType);
  return {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, P.Get()};
}

// In the text the instance comes before the type GUID, in the node after it. The named forms have
// no GUID argument, so the type is passed in separately.
Parsed RamDisk(const Args &A, const Bytes &Type, size_t InstanceArg) {
  Payload P;
  P.U64(Number(A, 0)).U64(Number(A, 1)).Data(Type).U16(Number(A, InstanceArg));
  return {MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, P.Get()};
}

// Nodes whose fields are numbers, each the argument at its index (-1: a reserved field of 0).
struct NumberField {
  int Argument;
  int Size;
};
// Fields are listed in node order, while their Argument gives the place in the text.
struct NumberNode {
  uint8_t Type;
  uint8_t SubType;
  std::vector<NumberField> Fields;
};

// Pci shows why the index is needed: its fields are {1, 1}, {0, 1}, so Pci(0x2,0x0) writes
// function 00 and then device 02. A new node made only of numbers needs just an entry here.
const std::map<std::string, NumberNode> &NumberNodes() {
  static const std::map<std::string, NumberNode> Table = {
      {"Pci", {HARDWARE_DEVICE_PATH, HW_PCI_DP, {{1, 1}, {0, 1}}}},
      {"PcCard", {HARDWARE_DEVICE_PATH, 0x02, {{0, 1}}}},
      {"MemoryMapped", {HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, {{0, 4}, {1, 8}, {2, 8}}}},
      {"Ctrl", {HARDWARE_DEVICE_PATH, 0x05, {{0, 4}}}},
      {"BMC", {HARDWARE_DEVICE_PATH, 0x06, {{0, 1}, {1, 8}}}},
      {"Scsi", {MESSAGING_DEVICE_PATH, MSG_SCSI_DP, {{0, 2}, {1, 2}}}},
      {"Fibre", {MESSAGING_DEVICE_PATH, 0x03, {{-1, 4}, {0, 8}, {1, 8}}}},
      {"USB", {MESSAGING_DEVICE_PATH, MSG_USB_DP, {{0, 1}, {1, 1}}}},
      {"Sata", {MESSAGING_DEVICE_PATH, MSG_SATA_DP, {{0, 2}, {1, 2}, {2, 2}}}},
      {"SD", {MESSAGING_DEVICE_PATH, 0x1a, {{0, 1}}}},
      {"eMMC", {MESSAGING_DEVICE_PATH, 0x1d, {{0, 1}}}},
      {"CDROM", {MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, {{0, 4}, {1, 8}, {2, 8}}}},
      {"Offset", {MEDIA_DEVICE_PATH, 0x08, {{-1, 4}, {0, 8}, {1, 8}}}},
  };
  return Table;
}

Parsed Numbers(const NumberNode &Node, const Args &A) {
  Payload P;
  for (const NumberField &Field : Node.Fields) {
    // Reserved fields take no argument: Fibre(0x1,0x2) writes four zero bytes and then two 8-byte
    // numbers, a payload of 20.
    P.Field(Field.Argument < 0 ? 0 : Number(A, Field.Argument), Field.Size);
  }
  return {Node.Type, Node.SubType, P.Get()};
}

// The other nodes, each read by a function of its own.
using Reader = std::function<Parsed(const Args &)>;

Reader NamedRamDisk(const EFI_GUID &Type) {
  // Type is captured by value because the reader stays in the static table long after this call
  // has returned.
  return [Type](const Args &A) { return RamDisk(A, GuidBytes(Type), 2); };
}

Reader AcpiShortcut(uint32_t Hid) {
  return [Hid](const Args &A) { return AcpiNode(Hid, Arg(A, 0)); };
}

Reader GuidNode(uint8_t SubType) {
  return [SubType](const Args &A) { return Parsed{MEDIA_DEVICE_PATH, SubType, GuidBytes(Arg(A, 0))}; };
}

Reader GenericOf(uint8_t Type) {
  return [Type](const Args &A) { return Generic(Type, Arg(A, 0), Arg(A, 1)); };
}

const std::map<std::string, Reader> &Readers() {
  static const std::map<std::string, Reader> Table = {
      {"PciRoot", AcpiShortcut(0x0A0341D0)},
      {"PcieRoot", AcpiShortcut(0x0A0841D0)},
      {"Floppy", AcpiShortcut(0x060441D0)},
      {"Keyboard", AcpiShortcut(0x030141D0)},
      {"Serial", AcpiShortcut(0x050141D0)},
      {"ParallelPort", AcpiShortcut(0x040141D0)},
      {"Acpi", [](const Args &A) { return AcpiNode(EisaId(Arg(A, 0)), Arg(A, 1)); }},
      {"AcpiAdr",
       [](const Args &A) {
         Payload P;
         // The number of entries is free, one 32-bit field for each argument, and AcpiAdr() gives
         // an empty payload.
         for (const std::string &Adr : A) P.U32(Number(Adr));
         return Parsed{ACPI_DEVICE_PATH, 0x03, P.Get()};
       }},
      {"VenHw", [](const Args &A) { return Vendor(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, A); }},
      {"VenMsg", [](const Args &A) { return Vendor(MESSAGING_DEVICE_PATH, 0x0a, A); }},
      {"VenMedia", [](const Args &A) { return Vendor(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, A); }},
      {"Ata",
       [](const Args &A) {
         Payload P;
         // Only "Secondary" and "Slave" set their byte to 1; other words, or none, count as
         // primary and master.
         P.U8(Arg(A, 0) == "Secondary" ? 1 : 0).U8(Arg(A, 1) == "Slave" ? 1 : 0).U16(Number(A, 2));
         return Parsed{MESSAGING_DEVICE_PATH, 0x01, P.Get()};
       }},
      {"MAC",
       [](const Args &A) {
         Payload P;
         // The padding to 32 bytes keeps the interface type at offset 36 of the node, even for a
         // six-byte Ethernet address.
         P.Data(HexBytes(Arg(A, 0)), 32).U8(Number(A, 1));
         return Parsed{MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, P.Get()};
       }},
      {"IPv4", Ipv4},
      {"NVMe",
       [](const Args &A) {
         Payload P;
         // The identifier is read as bytes in text order, not as a number, so 00-11-... is stored
         // starting 00 11.
         P.U32(Number(A, 0)).Data(HexBytes(Arg(A, 1)), 8);
         return Parsed{MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, P.Get()};
       }},
      {"HD", HardDrive},
      {"Media", GuidNode(0x05)},
      {"FvFile", GuidNode(0x06)},
      {"Fv", GuidNode(0x07)},
      {"VirtualDisk", NamedRamDisk(gEfiVirtualDiskGuid)},
      {"VirtualCD", NamedRamDisk(gEfiVirtualCdGuid)},
      {"PersistentVirtualDisk", NamedRamDisk(gEfiPersistentVirtualDiskGuid)},
      {"PersistentVirtualCD", NamedRamDisk(gEfiPersistentVirtualCdGuid)},
      {"RamDisk", [](const Args &A) { return RamDisk(A, GuidBytes(Arg(A, 3)), 2); }},
      {"HardwarePath", GenericOf(HARDWARE_DEVICE_PATH)},
      {"AcpiPath", GenericOf(ACPI_DEVICE_PATH)},
      {"Msg", GenericOf(MESSAGING_DEVICE_PATH)},
      {"MediaPath", GenericOf(MEDIA_DEVICE_PATH)},
      {"BbsPath", GenericOf(kBbsType)},
      {"Path",
       [](const Args &A) {
         return Parsed{static_cast<uint8_t>(Number(A, 0)), static_cast<uint8_t>(Number(A, 1)), HexBytes(Arg(A, 2))};
       }},
  };
  return Table;
}

// Empty arguments are kept so that later ones hold their index: "1,,3" gives "1", "" and "3". The
// result has one entry more than there are commas.
Args SplitArguments(const std::string &Inside) {
  Args Out;
  size_t Start = 0;
  for (size_t Comma = Inside.find(','); Comma != std::string::npos; Comma = Inside.find(',', Start)) {
    Out.push_back(Inside.substr(Start, Comma - Start));
    Start = Comma + 1;
  }
  Out.push_back(Inside.substr(Start));
  return Out;
}

// A node whose argument is a text that may hold commas.
std::optional<Parsed> TextNode(const std::string &Name, const std::string &Inside) {
  // The text between the parentheses is kept whole, with its commas and without a terminator.
  if (Name == "Uri") return Parsed{MESSAGING_DEVICE_PATH, MSG_URI_DP, Ascii(Inside)};
  // The node has a fixed name field of 32 bytes, so a shorter name is padded with zeros.
  if (Name == "Wi-Fi") return Parsed{MESSAGING_DEVICE_PATH, MSG_WIFI_DP, Payload().Data(Ascii(Inside), 32).Get()};
  return std::nullopt;
}

// No value means that the text is not a known form, and the caller then takes it for a file path.
std::optional<Parsed> Known(const std::u16string &Text) {
  size_t Open = Text.find(u'(');
  // The search comes first so that back() is not reached for an empty text. A '(' at the very
  // start leaves no name.
  if (Open == std::u16string::npos || Open == 0 || Text.back() != u')') return std::nullopt;
  for (char16_t C : Text) {
    // The text is narrowed to char below, which keeps only ASCII intact.
    if (C > 0x7F) return std::nullopt;
  }
  std::string Name(Text.begin(), Text.begin() + Open);
  std::string Inside(Text.begin() + Open + 1, Text.end() - 1);
  if (std::optional<Parsed> Node = TextNode(Name, Inside)) return Node;
  // Splitting an empty text would give one empty argument, and AcpiAdr() would then get an entry
  // of 0 instead of none.
  Args Arguments = Inside.empty() ? Args() : SplitArguments(Inside);
  auto Numbered = NumberNodes().find(Name);
  if (Numbered != NumberNodes().end()) return Numbers(Numbered->second, Arguments);
  auto Found = Readers().find(Name);
  // An unknown name is not an error: "notes(1)" becomes a file path.
  if (Found == Readers().end()) return std::nullopt;
  return Found->second(Arguments);
}

Parsed FilePath(const std::u16string &Text) {
  Payload P;
  for (char16_t C : Text) P.U16(C);
  return {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, P.U16(0).Get()};
}

}  // namespace

std::optional<std::vector<uint8_t>> DeviceNodeFromText(const std::u16string &Text) {
  // The empty text is refused here, since it would otherwise become a file path of just a
  // terminator.
  if (Text.empty()) return std::nullopt;
  Parsed Node = Known(Text).value_or(FilePath(Text));
  size_t Length = 4 + Node.Payload.size();
  // Raw takes the length as given and the field has 16 bits, so the limit is enforced here, with
  // an empty result instead of the exception that the builder's typed methods throw.
  if (Length > 0xFFFF) return std::nullopt;
  return DevicePathBuilder().Raw(Node.Type, Node.SubType, static_cast<uint16_t>(Length), Node.Payload).Bytes();
}

}  // namespace sim
