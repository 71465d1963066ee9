// The builder of SMBIOS structure tables.
#include <algorithm>
#include <stdexcept>

#include "sim/Smbios.h"

namespace sim {

namespace {

constexpr size_t kHeaderBytes = sizeof(SMBIOS_STRUCTURE);
// Formatted lengths of the SMBIOS 2.4 BIOS information and 2.6 processor information structures.
constexpr size_t kBiosInformationLength = 0x18;
constexpr size_t kProcessorLength = 0x2A;
constexpr uint8_t kCentralProcessor = 0x03;
constexpr uint8_t kStatusEnabled = 0x01;

// A formatted area of Length bytes, header included, addressed by structure offset.
class FormattedArea {
 public:
  // Length counts the header, which is not stored, so it must be no less than kHeaderBytes. A
  // length of 0x2A gives 38 zero bytes.
  explicit FormattedArea(size_t Length) : bytes_(Length - kHeaderBytes, 0) {}
  FormattedArea &Set(size_t Offset, uint8_t Value) {
    // Offset 4 is index 0. An offset inside the header wraps to a huge index, which at() answers
    // with std::out_of_range.
    bytes_.at(Offset - kHeaderBytes) = Value;
    return *this;
  }
  const std::vector<uint8_t> &Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

SmbiosTable &SmbiosTable::Add(UINT8 Type, const std::vector<uint8_t> &Formatted,
                              const std::vector<std::string> &Strings) {
  // The length field is one byte and includes the header, which leaves 251 bytes for the formatted
  // area.
  if (Formatted.size() + kHeaderBytes > 0xFF) throw std::invalid_argument("SMBIOS formatted area above 255 bytes");
  // The handle is the current count, low byte first: 300 is stored as 0x2C, 0x01.
  std::vector<uint8_t> Structure = {Type, static_cast<uint8_t>(Formatted.size() + kHeaderBytes),
                                    static_cast<uint8_t>(count_ & 0xFF), static_cast<uint8_t>(count_ >> 8)};
  Structure.insert(Structure.end(), Formatted.begin(), Formatted.end());
  for (const std::string &String : Strings) {
    // An empty string would add a lone NUL, which a reader takes for the end of the string set.
    if (String.empty() || String.find('\0') != std::string::npos) {
      throw std::invalid_argument("an SMBIOS string is not empty and holds no NUL");
    }
    Structure.insert(Structure.end(), String.begin(), String.end());
    Structure.push_back(0);
  }
  // The set ends with two NULs in both cases: "AB" gives 41 42 00 00, and no strings give 00 00.
  if (Strings.empty()) Structure.push_back(0);
  Structure.push_back(0);
  Append(Structure);
  return *this;
}

SmbiosTable &SmbiosTable::AddBiosInformation(const std::string &BiosVersion) {
  FormattedArea Area(kBiosInformationLength);
  // The fields hold string numbers, counted from 1, so they must follow the order of the list
  // passed to Add.
  Area.Set(SMBIOS_TYPE0_VENDOR_OFFSET, 1).Set(SMBIOS_TYPE0_BIOS_VERSION_OFFSET, 2);
  Area.Set(SMBIOS_TYPE0_RELEASE_DATE_OFFSET, 3);
  return Add(SMBIOS_TYPE_BIOS_INFORMATION, Area.Bytes(), {"Morvex", BiosVersion, "01/15/2026"});
}

SmbiosTable &SmbiosTable::AddProcessor(bool Populated, const std::string &Manufacturer) {
  FormattedArea Area(kProcessorLength);
  Area.Set(SMBIOS_TYPE4_SOCKET_OFFSET, 1).Set(SMBIOS_TYPE4_PROCESSOR_TYPE_OFFSET, kCentralProcessor);
  // String number 0 means that there is no string.
  Area.Set(SMBIOS_TYPE4_MANUFACTURER_OFFSET, Manufacturer.empty() ? 0 : 2);
  Area.Set(SMBIOS_TYPE4_STATUS_OFFSET, Populated ? SMBIOS_TYPE4_STATUS_POPULATED | kStatusEnabled : 0);
  // Reads the count before Add raises it, so the number equals the structure's handle: after one
  // BIOS structure the first processor is CPU1.
  std::vector<std::string> Strings = {"CPU" + std::to_string(count_)};
  if (!Manufacturer.empty()) Strings.push_back(Manufacturer);
  return Add(SMBIOS_TYPE_PROCESSOR_INFORMATION, Area.Bytes(), Strings);
}

SmbiosTable &SmbiosTable::AddEndOfTable() { return Add(SMBIOS_TYPE_END_OF_TABLE, {}); }

SmbiosTable &SmbiosTable::AddRaw(const std::vector<uint8_t> &Bytes) {
  // Raises the count by one whatever the bytes hold, so the next handle moves on by one too.
  Append(Bytes);
  return *this;
}

void SmbiosTable::Append(const std::vector<uint8_t> &Structure) {
  // Checked before anything changes, so a refused structure leaves the table as it was. The limit
  // also keeps the cast of the structure size below lossless.
  if (bytes_.size() + Structure.size() > 0xFFFF) throw std::length_error("an SMBIOS 2.x table holds 65535 bytes");
  bytes_.insert(bytes_.end(), Structure.begin(), Structure.end());
  count_++;
  largest_ = std::max<UINT16>(largest_, static_cast<UINT16>(Structure.size()));
}

}  // namespace sim
