/*
 * Checks the accessor that walks a raw SMBIOS table: finding structures by type and index, reading
 * their strings and scanning for the structures the application keeps. A test builds a table, Open
 * installs it and has Smbios_Initialize fill Private, and the calls then go through the function
 * pointers in Private. Structures are returned as pointers into the installed table, while strings
 * are pool copies that the caller frees. The later tests feed in damaged tables and foreign
 * pointers, which must end in an error status without a read past the table's end.
 */
#include <string>
#include <vector>

#include "app/MachineClassification.h"
#include "base/MachineMode.h"
#include "app/SmbiosAccess.h"
#include "platform/kit/Memory.h"
#include "tests/app/ClassificationFixture.h"

namespace {

constexpr UINT8 kOemType = 0x80;

// Open has to come before Find or String, since both call through pointers that Smbios_Initialize
// puts into Private. A second Open in the same test sets Private up again for the new table.
class SmbiosAccessTest : public test::ClassificationTest {
 protected:
  // Installs Table and sets up the accessor on it.
  sim::InstalledSmbios Open(const sim::SmbiosTable &Table, const sim::SmbiosEntryPointFields &Fields = {}) {
    sim::InstalledSmbios Installed = sim::InstallSmbios(Machine, Table, Fields);
    EXPECT_EQ(Smbios_Initialize(&Private), EFI_SUCCESS);
    return Installed;
  }
  const SMBIOS_STRUCTURE *Find(UINT8 Type, UINT32 Index, EFI_STATUS Expected = EFI_SUCCESS) {
    // A non-null start value shows whether the call itself wrote null on failure.
    const SMBIOS_STRUCTURE *Out = reinterpret_cast<const SMBIOS_STRUCTURE *>(1);
    EXPECT_EQ(Private.GetSmBiosTable(&Private, Type, &Out, Index), Expected);
    return Out;
  }
  // The string, or "error N" with the status's low 32 bits.
  std::u16string String(const SMBIOS_STRUCTURE *Structure, UINT8 Number) {
    CHAR16 *Out = nullptr;
    EFI_STATUS Status = Private.Smbios_GetString(&Private, Structure, Number, &Out);
    if (EFI_ERROR(Status)) {
      EXPECT_EQ(Out, nullptr) << "written only on success";
      // This local hides the parameter of the same name from here on. The digits are plain ASCII,
      // so they can be widened one by one.
      std::string Number = std::to_string(Status & 0xFFFFFFFF);
      return u"error " + std::u16string(Number.begin(), Number.end());
    }
    std::u16string Text(Out);
    // The string is a pool copy owned by the caller. Leaving it would show up as a live
    // allocation.
    FreePool(Out);
    return Text;
  }

  SMBIOS_PRIVATE_DATA Private{};
};

TEST_F(SmbiosAccessTest, InitializeReadsTheEntryPoint) {
  sim::InstalledSmbios Installed = Open(test::TableWithBiosVersion("000KT1"));
  EXPECT_EQ(Private.TableAddress, reinterpret_cast<UINT64>(Installed.Table));
  EXPECT_EQ(Private.NumberOfSmbiosStructures, 3);
  EXPECT_EQ(Private.TableLength, Installed.Size);
  EXPECT_NE(Private.ScanSmbios, nullptr);
  EXPECT_NE(Private.Smbios_GetStringSetSize, nullptr);
}

TEST_F(SmbiosAccessTest, FindsTheNthStructureOfATypeInPlace) {
  sim::SmbiosTable Table;
  // The index counts structures of the wanted type only, so the BIOS structure in between does not
  // shift it: index 1 is the one holding 2. Offset 4 is the first byte after the header.
  Table.Add(kOemType, {1}, {"first"}).AddBiosInformation("X").Add(kOemType, {2}).Add(kOemType, {3}, {"a", "b"});
  sim::InstalledSmbios Installed = Open(Table);

  EXPECT_EQ(Find(kOemType, 0), reinterpret_cast<const SMBIOS_STRUCTURE *>(Installed.Table)) << "nothing copied";
  EXPECT_EQ(Smbios_FormattedByte(Find(kOemType, 1), 4), 2);
  EXPECT_EQ(Smbios_FormattedByte(Find(kOemType, 2), 4), 3);
  EXPECT_EQ(Find(kOemType, 3, EFI_INVALID_PARAMETER), nullptr);
  EXPECT_EQ(Find(SMBIOS_TYPE_PROCESSOR_INFORMATION, 0, EFI_INVALID_PARAMETER), nullptr);
  // This structure is 5 bytes long, header included, so offset 5 already holds the 'f' of "first".
  // The accessor must answer 0 instead of reading into the strings.
  EXPECT_EQ(Smbios_FormattedByte(Find(kOemType, 0), 5), 0) << "past the formatted area";
}

TEST_F(SmbiosAccessTest, WalksAllOf300StructuresAndNoMoreThanTheCount) {
  sim::SmbiosTable Table;
  // With the BIOS structure this makes 300, more than an 8-bit counter can hold. Odd entries have
  // two strings and even ones none, so the walk has to step over both forms of string set.
  for (int Index = 0; Index < 299; Index++) {
    Table.Add(kOemType, {static_cast<uint8_t>(Index)}, Index % 2 ? std::vector<std::string>{"odd", "one"}
                                                                  : std::vector<std::string>{});
  }
  Table.AddBiosInformation("000KT1");
  ASSERT_EQ(Table.Count(), 300);
  Open(Table);

  // The index was cut to a byte when stored, so structure 298 holds 298 - 256 = 42.
  EXPECT_EQ(Smbios_FormattedByte(Find(kOemType, 298), 4), 298 & 0xFF);
  EXPECT_NE(Find(SMBIOS_TYPE_BIOS_INFORMATION, 0), nullptr);
  EXPECT_EQ(Smbios_CheckVendorAndBiosStrings(), EFI_SUCCESS);
  EXPECT_TRUE(MvxVDIMachineMode);

  // The BIOS structure is the 300th. With a declared count of 299 its bytes are still in the table
  // but must no longer be found.
  Open(Table, {299, std::nullopt});
  EXPECT_EQ(Find(SMBIOS_TYPE_BIOS_INFORMATION, 0, EFI_INVALID_PARAMETER), nullptr) << "the count ends the walk";
}

TEST_F(SmbiosAccessTest, ReadsStringsByNumber) {
  sim::SmbiosTable Table;
  Table.Add(kOemType, {}, {"one", "two", "\xe9t\xe9"}).Add(kOemType, {});
  Open(Table);
  const SMBIOS_STRUCTURE *WithStrings = Find(kOemType, 0);
  const SMBIOS_STRUCTURE *WithoutStrings = Find(kOemType, 1);

  EXPECT_EQ(String(WithStrings, 1), u"one");
  EXPECT_EQ(String(WithStrings, 2), u"two");
  EXPECT_EQ(String(WithStrings, 3), u"\u00e9t\u00e9") << "each byte widened, no code page";
  EXPECT_EQ(String(WithStrings, 4), u"error 14") << "past the last string: EFI_NOT_FOUND";
  EXPECT_EQ(String(WithStrings, 255), u"error 14");
  EXPECT_EQ(String(WithStrings, 0), u"error 1") << "no string: EFI_LOAD_ERROR";
  EXPECT_EQ(String(WithoutStrings, 1), u"error 14");

  UINTN Size = 0;
  EXPECT_EQ(Private.Smbios_GetStringSetSize(&Private, WithStrings, WithStrings->Length, &Size), EFI_SUCCESS);
  // Each of the three strings takes three characters and a NUL, and one more NUL closes the set,
  // 13 bytes in all.
  EXPECT_EQ(Size, 4u + 4u + 4u + 1u);
  EXPECT_EQ(Private.Smbios_GetStringSetSize(&Private, WithoutStrings, WithoutStrings->Length, &Size), EFI_SUCCESS);
  // A structure without strings still ends with two NULs.
  EXPECT_EQ(Size, 2u);
}

TEST_F(SmbiosAccessTest, AStringCopyWithoutMemoryFails) {
  sim::SmbiosTable Table;
  Table.Add(kOemType, {}, {"one"});
  Open(Table);
  // Armed after Open, so that the failure is left for the string copy. Debug mode goes off because
  // logging allocates too and could use the failure up.
  Machine.Memory().FailNthAllocation(1);
  gDebugMode = FALSE;
  CHAR16 *Out = nullptr;
  EXPECT_EQ(Private.Smbios_GetString(&Private, Find(kOemType, 0), 1, &Out), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Out, nullptr);
}

// --- the scan --------------------------------------------------------------------------------

TEST_F(SmbiosAccessTest, ScanCollectsTheFirstOfEachTypeInPlace) {
  // The types are out of numeric order and the cache type occurs twice, so the scan has to search
  // by type and keep the first match.
  sim::SmbiosTable Table;
  Table.Add(SMBIOS_TYPE_CACHE_INFORMATION, {1})
      .Add(SMBIOS_TYPE_SYSTEM_INFORMATION, {})
      .AddBiosInformation("X")
      .Add(SMBIOS_TYPE_BASEBOARD_INFORMATION, {})
      .Add(SMBIOS_TYPE_CACHE_INFORMATION, {2})
      .Add(SMBIOS_TYPE_BIOS_LANGUAGE_INFORMATION, {})
      .AddEndOfTable();
  Open(Table);

  EXPECT_EQ(Private.ScanSmbios(&Private), EFI_SUCCESS);

  EXPECT_EQ(Private.Table0, Find(SMBIOS_TYPE_BIOS_INFORMATION, 0));
  EXPECT_EQ(Private.Table1, Find(SMBIOS_TYPE_SYSTEM_INFORMATION, 0));
  EXPECT_EQ(Private.Table2, Find(SMBIOS_TYPE_BASEBOARD_INFORMATION, 0));
  EXPECT_EQ(Private.Table7, Find(SMBIOS_TYPE_CACHE_INFORMATION, 0));
  EXPECT_EQ(Private.Table13, Find(SMBIOS_TYPE_BIOS_LANGUAGE_INFORMATION, 0));
  EXPECT_EQ(Private.Table4[0], nullptr);
}

TEST_F(SmbiosAccessTest, ScanRecordsPopulatedProcessorsUpToTheFirstEmptySocket) {
  sim::SmbiosTable Table;
  // The second processor is populated but has no manufacturer string, so it is recorded without an
  // allocation. The fourth is populated too, yet stays unrecorded because the empty third socket
  // stops the loop.
  Table.AddProcessor(true).AddProcessor(true, "").AddProcessor(false).AddProcessor(true);
  Open(Table);

  EXPECT_EQ(Private.ScanSmbios(&Private), EFI_SUCCESS);

  EXPECT_EQ(Private.Table4[0], Find(SMBIOS_TYPE_PROCESSOR_INFORMATION, 0));
  EXPECT_EQ(Private.Table4[1], Find(SMBIOS_TYPE_PROCESSOR_INFORMATION, 1));
  EXPECT_EQ(Private.Table4[2], nullptr) << "an empty socket ends the scan";
  EXPECT_EQ(Private.Table4[3], nullptr);
  EXPECT_EQ(Private.ProcessorIndex, 2u);
  std::string Log = LogWithoutAddresses();
  EXPECT_NE(Log.find("DEBUG: ScanSmbios GetSmBiosTable type 4 Processor: 1  Status: 0\n"
                     "DEBUG: ScanSmbios GetSmBiosTable type 4 Processor: 2  Status: 0\n"),
            std::string::npos)
      << "no manufacturer string, nothing allocated\n"
      << Log;
  EXPECT_EQ(Log.find("Processor: 3"), std::string::npos) << Log;
}

TEST_F(SmbiosAccessTest, ScanRecordsNoMoreThan64Processors) {
  sim::SmbiosTable Table;
  // Six more than Table4 has room for.
  for (int Index = 0; Index < 70; Index++) Table.AddProcessor(true);
  Open(Table);

  EXPECT_EQ(Private.ScanSmbios(&Private), EFI_SUCCESS);

  for (UINT32 Index = 0; Index < SMBIOS_MAX_PROCESSORS; Index++) {
    EXPECT_EQ(Private.Table4[Index], Find(SMBIOS_TYPE_PROCESSOR_INFORMATION, Index)) << Index;
  }
  // This is an index, not a count: 63 is the last slot filled when the table is full. In the test
  // with the empty socket it stops at 2, the index of that socket.
  EXPECT_EQ(Private.ProcessorIndex, 63u);
  EXPECT_EQ(Private.Table7, nullptr) << "the fields after Table4 are untouched by it";
  std::string Log = this->Log();
  EXPECT_NE(Log.find("Processor: 63  Status: 0\n"), std::string::npos);
  EXPECT_EQ(Log.find("Processor: 64"), std::string::npos);
}

// --- malformed tables: the table ends right before an inaccessible page ------------------------

struct MalformedCase {
  const char *Name;
  sim::SmbiosTable Table;
  // The entry point's structure count and table length, in that order. An empty one keeps the
  // value that fits the table.
  sim::SmbiosEntryPointFields Fields;
  EFI_STATUS FindBiosInformation;  // GetSmBiosTable for type 0
  EFI_STATUS Check;
};

// Takes the table by value, so the base table stays unchanged and can be used for the next case.
sim::SmbiosTable Then(sim::SmbiosTable Table, const std::vector<uint8_t> &Raw) { return Table.AddRaw(Raw); }

std::vector<MalformedCase> MalformedCases() {
  sim::SmbiosTable Oem;
  Oem.Add(kOemType, {}, {"oem"});
  sim::SmbiosTable BiosOnly;
  BiosOnly.AddBiosInformation("000KT1");
  const UINT16 BiosOnlySize = static_cast<UINT16>(BiosOnly.Bytes().size());
  // The raw bytes are type, length and a two-byte handle, then the formatted rest and the strings.
  // In {0x80, 4, 9, 0, 'a', 0} the string is closed but the second NUL of the set is absent.
  // Lengths 0 and 3 are smaller than the header itself. Too large a count over intact bytes is no
  // damage: the walk stops at the end and reports the type as absent. In the last case the BIOS
  // structure comes before the damage, so it is found and the check succeeds.
  return {
      {"unterminated string set at the end", Then(Oem, {kOemType, 4, 9, 0, 'a', 'b', 'c'}), {},
       EFI_VOLUME_CORRUPTED, EFI_ABORTED},
      {"one NUL ending the table", Then(Oem, {kOemType, 4, 9, 0, 'a', 0}), {}, EFI_VOLUME_CORRUPTED, EFI_ABORTED},
      {"the BIOS version string unterminated",
       Then(Oem, {SMBIOS_TYPE_BIOS_INFORMATION, 6, 9, 0, 1, 2, 'M', 0, 'R', '7', 'K'}), {}, EFI_VOLUME_CORRUPTED,
       EFI_ABORTED},
      {"formatted length 0", Then(Oem, {kOemType, 0, 0, 0, 0, 0}).AddBiosInformation("000"), {},
       EFI_VOLUME_CORRUPTED, EFI_ABORTED},
      {"formatted length 3", Then(Oem, {kOemType, 3, 0, 0, 0, 0}).AddBiosInformation("000"), {},
       EFI_VOLUME_CORRUPTED, EFI_ABORTED},
      {"formatted area past the end", Then(Oem, {kOemType, 0x40, 9, 0, 1, 2, 3}), {}, EFI_VOLUME_CORRUPTED,
       EFI_ABORTED},
      {"a header cut short", Then(Oem, {kOemType, 4}), {}, EFI_VOLUME_CORRUPTED, EFI_ABORTED},
      {"a count larger than the table", Oem, {40, std::nullopt}, EFI_INVALID_PARAMETER, EFI_ABORTED},
      {"an empty table", sim::SmbiosTable(), {1, std::nullopt}, EFI_INVALID_PARAMETER, EFI_ABORTED},
      {"a length that ends inside the string set", BiosOnly,
       {std::nullopt, static_cast<UINT16>(BiosOnlySize - 8)}, EFI_VOLUME_CORRUPTED, EFI_ABORTED},
      {"damage after the BIOS information", Then(BiosOnly, {kOemType, 2}), {40, std::nullopt}, EFI_SUCCESS,
       EFI_SUCCESS},
  };
}

TEST_F(SmbiosAccessTest, MalformedTablesAreReadNoFurtherThanTheirEndAndFailCleanly) {
  for (const MalformedCase &Case : MalformedCases()) {
    SCOPED_TRACE(Case.Name);
    ClearFlags();
    Open(Case.Table, Case.Fields);

    const SMBIOS_STRUCTURE *Out = reinterpret_cast<const SMBIOS_STRUCTURE *>(1);
    EXPECT_EQ(Private.GetSmBiosTable(&Private, SMBIOS_TYPE_BIOS_INFORMATION, &Out, 0), Case.FindBiosInformation);
    EXPECT_EQ(Out == nullptr, EFI_ERROR(Case.FindBiosInformation));
    // None of the tables holds these types, so the search has to go on until the damage or the end
    // stops it.
    for (UINT8 Type : {SMBIOS_TYPE_PROCESSOR_INFORMATION, SMBIOS_TYPE_END_OF_TABLE}) {
      EXPECT_TRUE(EFI_ERROR(Private.GetSmBiosTable(&Private, Type, &Out, 0)));
    }

    EXPECT_EQ(Smbios_CheckVendorAndBiosStrings(), Case.Check);
    BOOLEAN Set = Case.Check == EFI_SUCCESS;
    // The one case that succeeds has version 000KT1, which sets this flag. The others must leave
    // it clear.
    EXPECT_EQ(MvxFwUpdateMode, Set);
    EXPECT_TRUE(Machine.Memory().Live().empty()) << test::DescribeLive(Machine.Memory().Live());
  }
}

TEST_F(SmbiosAccessTest, AStructureOutsideTheTableIsRefused) {
  Open(test::TableWithBiosVersion("000KT1"));
  // The header is well formed, so only its address on the stack can give it away. The two
  // functions refuse it with different statuses.
  SMBIOS_STRUCTURE Elsewhere = {kOemType, 4, 0};
  CHAR16 *Out = nullptr;
  EXPECT_EQ(Private.Smbios_GetString(&Private, &Elsewhere, 1, &Out), EFI_INVALID_PARAMETER);
  UINTN Size = 0;
  EXPECT_EQ(Private.Smbios_GetStringSetSize(&Private, &Elsewhere, 4, &Size), EFI_VOLUME_CORRUPTED);
}

}  // namespace
