/*
 * Checks how the SMBIOS BIOS version string decides the three machine mode flags. Each test
 * installs a table on the simulated machine, calls Smbios_CheckVendorAndBiosStrings and compares
 * the returned status, the global flags and, in most cases, the debug log. The flags and the log
 * outlive a call, so tests that call the check repeatedly clear what they judge between runs.
 * Allocation failures are injected one at a time to show which ones the check survives and that
 * nothing stays on the pool. The uppercasing helper is tested on its own at the end.
 */
#include <set>
#include <string>
#include <vector>

#include "app/MachineClassification.h"
#include "base/MachineMode.h"
#include "tests/app/ClassificationFixture.h"

namespace {

using test::TableWithBiosVersion;

class MachineClassificationTest : public test::ClassificationTest {
 protected:
  void ExpectFlags(BOOLEAN Vdi, BOOLEAN FwUpdate, BOOLEAN WiFi) {
    EXPECT_EQ(MvxVDIMachineMode, Vdi);
    EXPECT_EQ(MvxFwUpdateMode, FwUpdate);
    EXPECT_EQ(MvxDeployWiFiMachineMode, WiFi);
  }
  void ExpectNoFlag() { ExpectFlags(FALSE, FALSE, FALSE); }
};

// --- the BIOS family -------------------------------------------------------------------

struct FamilyCase {
  const char *Version;
  // The log shows the prefix before it is uppercased, so a lower-case version keeps its case here
  // while its flags match those of the upper-case one.
  const char *FirstThree;  // as copied, before uppercasing
  BOOLEAN Vdi;
  BOOLEAN FwUpdate;
  BOOLEAN WiFi;
};

class BiosFamilyTest : public MachineClassificationTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(BiosFamilyTest, SetsTheFlagsOfTheFamily) {
  const FamilyCase &Case = GetParam();
  sim::InstallSmbios(Machine, TableWithBiosVersion(Case.Version));

  EXPECT_EQ(Smbios_CheckVendorAndBiosStrings(), EFI_SUCCESS);

  ExpectFlags(Case.Vdi, Case.FwUpdate, Case.WiFi);
  // The local variable hides the fixture's Log() from its own declaration on, hence the this->.
  std::string Log = this->Log();
  std::string Prefix = "DEBUG: Smbios_CheckVendorAndBiosStrings(): ";
  EXPECT_NE(Log.find(Prefix + "SMBIOS BiosVersion string [" + Case.Version + "]\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find(Prefix + "SMBIOS BiosVersion string Ridgebook first 3 [" + Case.FirstThree + "]\n"),
            std::string::npos)
      << Log;
  // The three result lines are searched for as one string, which also fixes their order and that
  // nothing is logged between them.
  std::string Results = Prefix + "VDI BIOS compare results MvxVDIMachineMode[" + std::to_string(Case.Vdi) + "]\n" +
                        Prefix + "FwUpdate BIOS compare results MvxFwUpdateMode[" + std::to_string(Case.FwUpdate) +
                        "]\n" + Prefix + "WiFiDeploy BIOS compare results MvxDeployWiFiMachineMode[" +
                        std::to_string(Case.WiFi) + "]\n";
  EXPECT_NE(Log.find(Results), std::string::npos) << Log;
}

// "000" sets all three flags, while "R7K" leaves the VDI flag clear. "r7ket26w" is logged as "r7k"
// and still matches, because the comparison follows the uppercasing. "R7" and "0" are shorter than
// the prefix and must not match on the part they have, whereas "000" is exactly long enough.
INSTANTIATE_TEST_SUITE_P(Families, BiosFamilyTest,
                         ::testing::Values(FamilyCase{"R7KET26W", "R7K", FALSE, TRUE, TRUE},
                                           FamilyCase{"000KT1", "000", TRUE, TRUE, TRUE},
                                           FamilyCase{"r7ket26w", "r7k", FALSE, TRUE, TRUE},
                                           FamilyCase{"ABCET1", "ABC", FALSE, FALSE, FALSE},
                                           FamilyCase{"R7", "R7", FALSE, FALSE, FALSE},
                                           FamilyCase{"000", "000", TRUE, TRUE, TRUE},
                                           FamilyCase{"0", "0", FALSE, FALSE, FALSE}));

TEST_F(MachineClassificationTest, LogsEveryStepAndFreesBothStrings) {
  sim::InstallSmbios(Machine, TableWithBiosVersion("R7KET26W"));

  ASSERT_EQ(Smbios_CheckVendorAndBiosStrings(), EFI_SUCCESS);

  // The whole log is compared, so a new, dropped or reordered log line in the check or the scan
  // fails here. Status 2 is EFI_INVALID_PARAMETER, the answer for a type the table lacks; for
  // processor 1 it ends the processor loop. The first Allocate and Free pair is the manufacturer
  // string of processor 0, and the later two are StringBIOS and ptrToBiosString, freed in the
  // order they were made.
  EXPECT_EQ(LogWithoutAddresses(),
            "DEBUG: ScanSmbios GetSmBiosTable type 0 Status: 0\n"
            "DEBUG: ScanSmbios GetSmBiosTable type 1 Status: 2\n"
            "DEBUG: ScanSmbios GetSmBiosTable type 2 Status: 2\n"
            "DEBUG: ScanSmbios GetSmBiosTable type 4 Processor: 0  Status: 0\n"
            "Allocate: Smbios_GetString() *String #\n"
            "Free: Smbios_Scan() Str #\n"
            "DEBUG: ScanSmbios GetSmBiosTable type 4 Processor: 1  Status: 2\n"
            "Allocate: Smbios_GetString() *String #\n"
            "DEBUG: Smbios_CheckVendorAndBiosStrings(): SMBIOS BiosVersion string [R7KET26W]\n"
            "Allocate: Smbios_CheckVendorAndBiosStrings() ptrToBiosString #\n"
            "DEBUG: Smbios_CheckVendorAndBiosStrings(): SMBIOS BiosVersion string Ridgebook first 3 [R7K]\n"
            "DEBUG: Smbios_CheckVendorAndBiosStrings(): VDI BIOS compare results MvxVDIMachineMode[0]\n"
            "DEBUG: Smbios_CheckVendorAndBiosStrings(): FwUpdate BIOS compare results MvxFwUpdateMode[1]\n"
            "DEBUG: Smbios_CheckVendorAndBiosStrings(): WiFiDeploy BIOS compare results "
            "MvxDeployWiFiMachineMode[1]\n"
            "Free: Smbios_CheckVendorAndBiosStrings() StringBIOS #\n"
            "Free: Smbios_CheckVendorAndBiosStrings() ptrToBiosString #\n");
}

TEST_F(MachineClassificationTest, OutsideDebugModeNothingIsLogged) {
  sim::InstallSmbios(Machine, TableWithBiosVersion("000KT1"));
  gDebugMode = FALSE;
  EXPECT_EQ(Smbios_CheckVendorAndBiosStrings(), EFI_SUCCESS);
  ExpectFlags(TRUE, TRUE, TRUE);
  EXPECT_EQ(Log(), "");
}

// --- no table, no string -----------------------------------------------------------------

TEST_F(MachineClassificationTest, WithoutA2xEntryPointNoFlagIsSet) {
  // What a firmware with the 64-bit entry point alone offers; an entry without the anchor is
  // no entry point either.
  SMBIOS_TABLE_3_0_ENTRY_POINT EntryPoint3{};
  Machine.AddConfigurationTable(gEfiSmbios3TableGuid, &EntryPoint3);
  EXPECT_EQ(Smbios_CheckVendorAndBiosStrings(), EFI_ABORTED);

  // Works on a copy of a valid entry point and spoils one byte of its anchor. The table it points
  // to still holds 000KT1, so a flag would be set if the anchor were not checked.
  SMBIOS_TABLE_ENTRY_POINT NoAnchor = *sim::InstallSmbios(Machine, TableWithBiosVersion("000KT1")).EntryPoint;
  NoAnchor.AnchorString[0] = '-';
  Machine.AddConfigurationTable(gEfiSmbiosTableGuid, &NoAnchor);
  EXPECT_EQ(Smbios_CheckVendorAndBiosStrings(), EFI_ABORTED);

  ExpectNoFlag();
  // One line for each of the two calls.
  EXPECT_EQ(Log(),
            "DEBUG: Smbios_CheckVendorAndBiosStrings(): ERROR: Smbios_Initialize failed...\n"
            "DEBUG: Smbios_CheckVendorAndBiosStrings(): ERROR: Smbios_Initialize failed...\n");
}

TEST_F(MachineClassificationTest, WithoutBiosInformationNoFlagIsSet) {
  sim::SmbiosTable Table;
  // The system information structure carries 000KT1 as its string, which would set all three flags
  // if a string of the wrong structure type were taken for the BIOS version.
  Table.AddProcessor(true).Add(SMBIOS_TYPE_SYSTEM_INFORMATION, std::vector<uint8_t>(0x17), {"000KT1"}).AddEndOfTable();
  sim::InstallSmbios(Machine, Table);

  EXPECT_EQ(Smbios_CheckVendorAndBiosStrings(), EFI_ABORTED);

  ExpectNoFlag();
  std::string Log = this->Log();
  EXPECT_NE(Log.find("DEBUG: ScanSmbios GetSmBiosTable type 0 Status: 2\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("DEBUG: Smbios_CheckVendorAndBiosStrings(): ERROR: Table0 == NULL, aborting...\n"),
            std::string::npos)
      << Log;
}

struct MissingVersionCase {
  const char *Name;
  std::vector<uint8_t> Formatted;  // of the type 0 structure, after its header
  EFI_STATUS Status;
};

TEST_F(MachineClassificationTest, ABiosVersionThatCannotBeReadSetsNoFlag) {
  // The bytes follow the four-byte header, so the second one is offset 5, the string number of the
  // BIOS version. {1} ends before that offset and is treated like number 0, giving EFI_LOAD_ERROR.
  // In {1, 7, ...} the number is 7 but the structure has one string, giving EFI_NOT_FOUND.
  const std::vector<MissingVersionCase> Cases = {
      {"string number 0", {1, 0, 0, 0, 0}, EFI_LOAD_ERROR},
      {"no version byte in a short formatted area", {1}, EFI_LOAD_ERROR},
      {"a string number past the last string", {1, 7, 0, 0, 0}, EFI_NOT_FOUND},
  };
  for (const MissingVersionCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Emptied for each case, so that a line logged by the previous one cannot satisfy the searches
    // below.
    Stick->WriteFile(test::kLogFile, "");
    sim::SmbiosTable Table;
    Table.Add(SMBIOS_TYPE_BIOS_INFORMATION, Case.Formatted, {"Morvex"}).AddEndOfTable();
    sim::InstallSmbios(Machine, Table);

    EXPECT_EQ(Smbios_CheckVendorAndBiosStrings(), Case.Status);

    ExpectNoFlag();
    // EFI error codes have the top bit of a 64-bit value set. The mask leaves the low part that
    // the log prints: 1 for EFI_LOAD_ERROR, 14 for EFI_NOT_FOUND.
    std::string Expected = "DEBUG: Smbios_CheckVendorAndBiosStrings(): ERROR: GetString for BIOSVersion failed " +
                           std::to_string(Case.Status & 0xFFFFFFFF) + "\n";
    std::string Log = this->Log();
    EXPECT_NE(Log.find(Expected), std::string::npos) << Log;
    EXPECT_EQ(Log.find("StringBIOS"), std::string::npos) << "nothing to free";
  }
}

// --- several entry points ------------------------------------------------------------------

TEST_F(MachineClassificationTest, OfSeveralEntryPointsTheLastCounts) {
  // Only 000KT1 sets the VDI flag, so all three flags together prove that the second entry was
  // used. The other pair puts 000KT1 first and must set nothing.
  sim::InstallSmbiosEntries(Machine, {TableWithBiosVersion("R7KET26W"), TableWithBiosVersion("000KT1")});
  EXPECT_EQ(Smbios_CheckVendorAndBiosStrings(), EFI_SUCCESS);
  ExpectFlags(TRUE, TRUE, TRUE);

  // Without this the flags set by the first pair would still stand when ExpectNoFlag looks at the
  // second.
  ClearFlags();
  sim::InstallSmbiosEntries(Machine, {TableWithBiosVersion("000KT1"), TableWithBiosVersion("ABCET1")});
  EXPECT_EQ(Smbios_CheckVendorAndBiosStrings(), EFI_SUCCESS);
  ExpectNoFlag();
}

// --- allocation failures -------------------------------------------------------------------

TEST_F(MachineClassificationTest, EachAllocationThatFailsGivesItsStatus) {
  // Outside debug mode the check's own allocations are all there is: the two processors'
  // manufacturer strings, StringBIOS, ptrToBiosString.
  gDebugMode = FALSE;
  sim::SmbiosTable Table;
  Table.AddBiosInformation("000KT1").AddProcessor(true).AddProcessor(true).AddEndOfTable();
  sim::InstallSmbios(Machine, Table);
  uint64_t Before = Machine.Memory().AllocationCount();
  ASSERT_EQ(Smbios_CheckVendorAndBiosStrings(), EFI_SUCCESS);
  // Pins the total, because the table of expected results below is indexed by allocation number. A
  // further allocation in the check would shift its entries.
  ASSERT_EQ(Machine.Memory().AllocationCount() - Before, 4u);

  // A lost manufacturer string is tolerated, so allocations 1 and 2 change nothing. The third is
  // the BIOS version string, whose failure is passed on. The fourth leaves ptrToBiosString null,
  // and the status then comes from the uppercasing, which rejects a null pointer.
  const EFI_STATUS Expected[] = {EFI_SUCCESS, EFI_SUCCESS, EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER};
  for (uint64_t N = 1; N <= 4; N++) {
    SCOPED_TRACE("allocation " + std::to_string(N));
    ClearFlags();
    // The number counts from this call on, which is why every round can use N directly.
    Machine.Memory().FailNthAllocation(N);
    EXPECT_EQ(Smbios_CheckVendorAndBiosStrings(), Expected[N - 1]);
    // Disarms the failure before the checks that follow.
    Machine.Memory().FailNthAllocation(0);
    BOOLEAN Set = Expected[N - 1] == EFI_SUCCESS;
    ExpectFlags(Set, Set, Set);
    EXPECT_TRUE(Machine.Memory().Live().empty()) << test::DescribeLive(Machine.Memory().Live());
  }
}

TEST_F(MachineClassificationTest, InDebugModeEveryAllocationMayFailWithoutALeak) {
  sim::InstallSmbios(Machine, TableWithBiosVersion("R7KET26W"));
  uint64_t Before = Machine.Memory().AllocationCount();
  ASSERT_EQ(Smbios_CheckVendorAndBiosStrings(), EFI_SUCCESS);
  // Measured instead of written down, since logging adds allocations of its own in debug mode.
  uint64_t Count = Machine.Memory().AllocationCount() - Before;

  // Collects the outcomes, so that the final comparison proves the loop reached each of the three
  // and no other.
  std::set<EFI_STATUS> Seen;
  for (uint64_t N = 1; N <= Count; N++) {
    SCOPED_TRACE("allocation " + std::to_string(N));
    Stick->WriteFile(test::kLogFile, "");
    ClearFlags();
    Machine.Memory().FailNthAllocation(N);
    EFI_STATUS Status = Smbios_CheckVendorAndBiosStrings();
    Machine.Memory().FailNthAllocation(0);
    Seen.insert(Status);
    std::string Log = this->Log();
    // The failed allocation was one the check can do without, so the flags must be those of an
    // undisturbed R7K run.
    if (Status == EFI_SUCCESS) {
      ExpectFlags(FALSE, TRUE, TRUE);
    } else if (Status == EFI_OUT_OF_RESOURCES) {
      ExpectNoFlag();
      // A failed allocation is logged with address 0, and 9 is the low part of
      // EFI_OUT_OF_RESOURCES.
      EXPECT_NE(Log.find("Allocate: Smbios_GetString() *String 0\n"
                         "DEBUG: Smbios_CheckVendorAndBiosStrings(): ERROR: GetString for BIOSVersion failed 9\n"),
                std::string::npos)
          << Log;
    } else {
      ASSERT_EQ(Status, EFI_INVALID_PARAMETER);
      ExpectNoFlag();
      std::string Prefix = "DEBUG: Smbios_CheckVendorAndBiosStrings(): ";
      EXPECT_NE(Log.find("Allocate: Smbios_CheckVendorAndBiosStrings() ptrToBiosString 0\n" + Prefix +
                         "SMBIOS BiosVersion string Ridgebook first 3 [<null string>]\n" + Prefix +
                         "ERROR: ConvertStrToUpperCaseAscii16() failed #2 2\n"),
                std::string::npos)
          << Log;
      // A pointer that was never obtained must not be reported as freed.
      EXPECT_EQ(Log.find("Free: Smbios_CheckVendorAndBiosStrings() ptrToBiosString"), std::string::npos) << Log;
    }
    EXPECT_TRUE(Machine.Memory().Live().empty()) << test::DescribeLive(Machine.Memory().Live());
  }
  EXPECT_EQ(Seen, (std::set<EFI_STATUS>{EFI_SUCCESS, EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER}));
}

// --- the uppercasing -------------------------------------------------------------------------

TEST(ConvertStrToUpperCaseAscii16Test, UppercasesOnlyAToZ) {
  // The backquote and the brace are the direct neighbours of 'a' and 'z', so an off-by-one range
  // would change them. The two accented letters are lower case too but lie outside ASCII and must
  // stay. The conversion works in place, which is why the text is a writable string.
  std::u16string Text = u"az AZ 09 `{ \u00e9\u0161 r7k";
  ASSERT_EQ(ConvertStrToUpperCaseAscii16(Text.data()), EFI_SUCCESS);
  EXPECT_EQ(Text, u"AZ AZ 09 `{ \u00e9\u0161 R7K");
  EXPECT_EQ(ConvertStrToUpperCaseAscii16(nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
