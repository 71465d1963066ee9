/*
 * Checks a builder for SMBIOS tables and the functions that publish its output in a simulated
 * machine. The first two tests read the builder's raw bytes: the headers, the string sets and a
 * few fields found by offset. The install tests then follow the system table's configuration
 * entries to the entry point, and from there to the copied table. One install call keeps a single
 * SMBIOS entry and replaces it when repeated, while the other adds one entry per table.
 */
#include "sim/Smbios.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/Guid.h"

namespace {

// The sum wraps modulo 256, so 0 means that the checksum byte inside the range balances the other
// bytes.
uint8_t Sum(const void *Bytes, size_t Size) {
  uint8_t Total = 0;
  const auto *Byte = static_cast<const uint8_t *>(Bytes);
  for (size_t Index = 0; Index < Size; Index++) Total = static_cast<uint8_t>(Total + Byte[Index]);
  return Total;
}

TEST(SmbiosTableTest, LaysOutHeadersFormattedAreasAndStringSets) {
  sim::SmbiosTable Table;
  // The second byte is 5 because the length covers the 4-byte header and the formatted byte 0xAA,
  // but no strings. The strings add 3 + 2 bytes and the closing NUL 1, which makes the 11 bytes
  // expected as the largest structure.
  Table.Add(0x80, {0xAA}, {"ab", "c"}).Add(0x81, {}).AddEndOfTable();
  const std::vector<uint8_t> Expected = {0x80, 5, 0, 0, 0xAA, 'a', 'b', 0, 'c', 0, 0,  // handle 0
                                         0x81, 4, 1, 0, 0, 0,                          // no strings: two NULs
                                         127,  4, 2, 0, 0, 0};
  EXPECT_EQ(Table.Bytes(), Expected);
  EXPECT_EQ(Table.Count(), 3);
  EXPECT_EQ(Table.LargestStructure(), 11);
}

TEST(SmbiosTableTest, BiosInformationAndProcessorsCarryTheirFields) {
  sim::SmbiosTable Table;
  Table.AddBiosInformation("R7KET26W").AddProcessor(true).AddProcessor(false, "");
  const std::vector<uint8_t> &Bytes = Table.Bytes();
  ASSERT_EQ(Bytes[1], 0x18);
  // String numbers count from 1, so 2 selects the string after the first NUL of the set.
  EXPECT_EQ(Bytes[SMBIOS_TYPE0_BIOS_VERSION_OFFSET], 2);
  const char *Strings = reinterpret_cast<const char *>(&Bytes[0x18]);
  EXPECT_STREQ(Strings + std::strlen(Strings) + 1, "R7KET26W");

  // The 4 stands for three string terminators and the NUL that closes the set: 24 + 6 + 8 + 10 + 4
  // = 52 is where the next structure begins.
  size_t Processor = 0x18 + std::strlen("Morvex") + std::strlen("R7KET26W") + std::strlen("01/15/2026") + 4;
  ASSERT_EQ(Bytes[Processor], SMBIOS_TYPE_PROCESSOR_INFORMATION);
  EXPECT_EQ(Bytes[Processor + SMBIOS_TYPE4_STATUS_OFFSET], SMBIOS_TYPE4_STATUS_POPULATED | 0x01) << "enabled";
  EXPECT_EQ(Bytes[Processor + SMBIOS_TYPE4_MANUFACTURER_OFFSET], 2);
}

TEST(InstallSmbiosTest, PublishesAValid2xEntryPointForATableBelow4GiB) {
  sim::Machine Machine;
  sim::SmbiosTable Table;
  Table.AddBiosInformation("000KT1").AddEndOfTable();
  sim::InstalledSmbios Installed = sim::InstallSmbios(Machine, Table);

  EFI_SYSTEM_TABLE *SystemTable = Machine.SystemTable();
  ASSERT_EQ(SystemTable->NumberOfTableEntries, 1u);
  EXPECT_TRUE(sim::SameGuid(SystemTable->ConfigurationTable[0].VendorGuid, gEfiSmbiosTableGuid));
  const SMBIOS_TABLE_ENTRY_POINT *EntryPoint = Installed.EntryPoint;
  EXPECT_EQ(SystemTable->ConfigurationTable[0].VendorTable, EntryPoint);
  EXPECT_EQ(std::memcmp(EntryPoint->AnchorString, "_SM_", 4), 0);
  EXPECT_EQ(std::memcmp(EntryPoint->IntermediateAnchorString, "_DMI_", 5), 0);
  EXPECT_EQ(Sum(EntryPoint, sizeof(*EntryPoint)), 0);
  // The part from offset 0x10 on has a checksum of its own. Both sums must be 0, so a change in
  // that part has to be balanced there first.
  EXPECT_EQ(Sum(EntryPoint->IntermediateAnchorString, sizeof(*EntryPoint) - 0x10), 0);
  // Copies: gtest binds references, which the packed fields cannot take.
  UINT32 TableAddress = EntryPoint->TableAddress;
  UINT16 TableLength = EntryPoint->TableLength;
  UINT16 Count = EntryPoint->NumberOfSmbiosStructures;
  // The field has 32 bits, so this equality also shows that the table was placed below 4 GiB.
  EXPECT_EQ(TableAddress, reinterpret_cast<uintptr_t>(Installed.Table));
  EXPECT_EQ(TableLength, Table.Bytes().size());
  EXPECT_EQ(Count, 2);
  EXPECT_EQ(std::memcmp(Installed.Table, Table.Bytes().data(), Table.Bytes().size()), 0);

  // The braces override the count and the length that the entry point claims; the table itself
  // still holds two structures.
  sim::InstalledSmbios Claimed = sim::InstallSmbios(Machine, Table, {9, 5});
  EXPECT_EQ(SystemTable->NumberOfTableEntries, 1u) << "the entry is replaced";
  // The entry point is packed: its fields are read by copy, not through a misaligned pointer.
  UINT16 ClaimedCount = 0;
  UINT16 ClaimedLength = 0;
  std::memcpy(&ClaimedCount, &Claimed.EntryPoint->NumberOfSmbiosStructures, sizeof(ClaimedCount));
  std::memcpy(&ClaimedLength, &Claimed.EntryPoint->TableLength, sizeof(ClaimedLength));
  EXPECT_EQ(ClaimedCount, 9);
  EXPECT_EQ(ClaimedLength, 5);
  // A claimed length may be shorter than the table, as 5 was, but 0x1000 goes past its end and
  // throws. The empty optional leaves the count alone.
  EXPECT_THROW(sim::InstallSmbios(Machine, Table, {std::nullopt, 0x1000}), std::invalid_argument);
}

TEST(InstallSmbiosTest, SeveralEntriesComeInOrderAmongTheOtherTables) {
  sim::Machine Machine;
  // Only the address matters, as a pointer to recognise in the first entry.
  static int Other;
  const EFI_GUID OtherGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  Machine.AddConfigurationTable(OtherGuid, &Other);
  sim::SmbiosTable First, Second, Third;
  First.AddBiosInformation("A");
  Second.AddBiosInformation("B");
  Third.AddBiosInformation("C");

  // Entries with the same GUID stand side by side here, so one foreign entry and three tables make
  // four.
  std::vector<sim::InstalledSmbios> Installed = sim::InstallSmbiosEntries(Machine, {First, Second, Third});

  EFI_SYSTEM_TABLE *SystemTable = Machine.SystemTable();
  ASSERT_EQ(SystemTable->NumberOfTableEntries, 4u);
  EXPECT_EQ(SystemTable->ConfigurationTable[0].VendorTable, &Other);
  for (size_t Index = 0; Index < 3; Index++) {
    EXPECT_TRUE(sim::SameGuid(SystemTable->ConfigurationTable[Index + 1].VendorGuid, gEfiSmbiosTableGuid));
    EXPECT_EQ(SystemTable->ConfigurationTable[Index + 1].VendorTable, Installed[Index].EntryPoint);
  }
}

}  // namespace
