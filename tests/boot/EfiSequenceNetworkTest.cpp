// The EFI application sequence before its download: the network brought up only when no
// interface is configured, the flow ended at once when the bring-up gives up, and the record
// that cannot be made.
#include <string>

#include "base/FailureCodes.h"
#include "tests/boot/EfiSequenceFixture.h"

namespace {

class EfiSequenceNetworkTest : public test::EfiSequenceMachine {};

TEST_F(EfiSequenceNetworkTest, WhenTheBringUpGivesUpTheFlowEndsWithItsStatusAndNoRecord) {
  enum Nic { kNone, kWiredWhileBootedOverWiFi, kWiredWithoutDhcp };
  struct Case {
    const char *What;
    Nic Nics;
    EFI_STATUS Returned;
    UINT32 FailureCode;
    const char16_t *LastRow;  // row 3 when the retry prompt was left with Esc, else row 2
  } Cases[] = {
      {"the discovery finds nothing", kNone, EFI_NOT_FOUND, NETWORK_GENERIC_ERROR,
       u"Network device not found. Please check your PC setting"},
      // The bring-up answers the discovery's success when it had nothing to try.
      {"no interface accepted", kWiredWhileBootedOverWiFi, EFI_SUCCESS, NETWORK_GENERIC_ERROR,
       u"Press [R] to retry, [Esc] to go back menu."},
      {"no DHCP answer", kWiredWithoutDhcp, EFI_TIMEOUT, NETWORK_DEVICE_NOT_FOUND_ERROR,
       u"Press [R] to retry, [Esc] to go back menu."},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    // The NICs stay from case to case: none of them gets an address.
    sim::NicOptions Options = test::Wired(u"eth" + std::u16string(1, u'0' + static_cast<char16_t>(C.Nics)));
    Options.Dhcp = sim::kNoDhcpServer;
    if (C.Nics != kNone) {
      AddNic(Options);
      Machine.PressKey(SCAN_ESC);
    }
    gWirelessSelected = C.Nics == kWiredWhileBootedOverWiFi;
    FailureCode = 99;

    EXPECT_EQ(Run(u"vdi.efi", u"-m"), C.Returned);

    EXPECT_EQ(FailureCode, C.FailureCode);
    EXPECT_EQ(StatusRow(C.Nics == kNone ? 2 : 3), test::CentredRow(C.LastRow));
    EXPECT_FALSE(gNicConfigured);
    EXPECT_EQ(Machine.PendingKeys(), 0u);
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(sim::LoadImageCalls(Machine).empty());
    EXPECT_FALSE(Logged("Download vdi.efi and execute"));
    EXPECT_FALSE(Logged("Create DOWNLOAD_FILE_DATA"));
    ReleaseList();
  }
}

TEST_F(EfiSequenceNetworkTest, WithAnInterfaceConfiguredAlreadyTheRecordIsMadeWithoutABringUp) {
  gNicConfigured = TRUE;
  Machine.Memory().FailEveryAllocation(true);

  EXPECT_EQ(Run(u"vdi.efi", u"-m"), EFI_OUT_OF_RESOURCES);

  Machine.Memory().FailEveryAllocation(false);
  EXPECT_EQ(FailureCode, 99u) << "not written";
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(PrivateIfConfig, nullptr) << "no discovery";
}

TEST_F(EfiSequenceNetworkTest, TheLogTellsWhyTheNetworkWasNotBroughtUpAgain) {
  gNicConfigured = TRUE;
  // The downloader cannot reach anything without an interface list; Esc leaves its dialog.
  Machine.PressKey(SCAN_ESC);

  EXPECT_TRUE(EFI_ERROR(Run(u"vdi.efi", u"-m")));

  EXPECT_NE(LogWithoutTrace().find("DEBUG: RunEFISequence2(): Start\n"
                                   "DEBUG: RunEFISequence2(): NIC has already been configured\n"
                                   "Download vdi.efi and execute\n"
                                   "DEBUG: RunEFISequence2(): Create DOWNLOAD_FILE_DATA for [vdi.efi]\n"),
            std::string::npos)
      << Log();
  ASSERT_EQ(Records().size(), 1u) << "left incomplete for the next selection";
  EXPECT_FALSE(Records()[0]->DownloadCompleted);
  EXPECT_EQ(std::u16string(Records()[0]->DownloadUrl), test::kVdiUrl);
  EXPECT_EQ(std::string(Records()[0]->Host), test::kDownloadHost);
  EXPECT_EQ(Records()[0]->FileType, static_cast<UINT32>(DOWNLOAD_FILE_TYPE_EFI_APPLICATION));
}

}  // namespace
