// SMBIOS tables for the simulated machine: a builder of structure tables and their
// installation behind a 2.x entry point in the configuration table. The structure table lies
// below 4 GiB (the entry point addresses it in 32 bits) and ends right before an inaccessible
// page, so a reader that runs past its end faults at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/Smbios.h"
#include "sim/Machine.h"

namespace sim {

// A structure table, structure by structure; handles are numbered from 0 in the order added.
class SmbiosTable {
 public:
  // Formatted: the bytes after the 4-byte header. Strings: string 1 first; none gives the
  // two-NUL string set.
  SmbiosTable &Add(UINT8 Type, const std::vector<uint8_t> &Formatted, const std::vector<std::string> &Strings = {});
  // Type 0 with the vendor, the BIOS version and the release date as strings 1 to 3.
  SmbiosTable &AddBiosInformation(const std::string &BiosVersion);
  // Type 4 with the socket designation and the manufacturer as strings 1 and 2 (no
  // manufacturer string when empty) and the status byte with or without the populated bit.
  SmbiosTable &AddProcessor(bool Populated, const std::string &Manufacturer = "Arm Ltd");
  SmbiosTable &AddEndOfTable();  // type 127
  // Bytes as they are, counted as one structure: for malformed tables.
  SmbiosTable &AddRaw(const std::vector<uint8_t> &Bytes);

  const std::vector<uint8_t> &Bytes() const { return bytes_; }
  UINT16 Count() const { return count_; }
  UINT16 LargestStructure() const { return largest_; }

 private:
  void Append(const std::vector<uint8_t> &Structure);

  std::vector<uint8_t> bytes_;
  UINT16 count_ = 0;
  UINT16 largest_ = 0;
};

// What the entry point claims, when it is not the table's own count and size.
struct SmbiosEntryPointFields {
  std::optional<UINT16> NumberOfStructures;
  std::optional<UINT16> TableLength;  // no more than the table's bytes, or the reader faults
};

struct InstalledSmbios {
  const SMBIOS_TABLE_ENTRY_POINT *EntryPoint;
  const uint8_t *Table;
  size_t Size;  // bytes of the structure table in memory
};

// Installs the table behind a 2.x entry point (anchors and checksums valid) as the
// SMBIOS_TABLE_GUID entry of the configuration table, replacing one there. The memory stays
// for as long as the machine's configuration table refers to it.
InstalledSmbios InstallSmbios(Machine &M, const SmbiosTable &Table, const SmbiosEntryPointFields &Fields = {});

// Several SMBIOS_TABLE_GUID entries one after another, the last table's in the machine's own
// place for the GUID (no firmware does this; the configuration table has one entry a GUID).
// The extra entries last until the machine's configuration table next changes (an install,
// the end of a run).
std::vector<InstalledSmbios> InstallSmbiosEntries(Machine &M, const std::vector<SmbiosTable> &Tables);

}  // namespace sim
