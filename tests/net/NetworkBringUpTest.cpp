// The bring-up of both variants on the simulated network: which interfaces they try, the status
// rows, the failure codes, and the retry that keeps or renews the list.
#include <ostream>
#include <string>
#include <vector>

#include "base/FailureCodes.h"
#include "net/NetworkBringUp.h"
#include "tests/net/NetFixture.h"

namespace {

// Runs BringUpNetwork() to its end against adapters, DHCP answers and key presses prepared
// beforehand, then checks its status, failure code, screen, log and duration. Keys have to be
// queued before the call, because it does not return between a failure screen and the retry. Time
// is simulated, so durations are compared exactly, and Machine.At() callbacks look at the screen
// or the list while the call is still running. The screen holds just the last state, so texts that
// were overwritten are sought in the console transcript.
const std::u16string kInitializing = u"Initializing Network...";
const std::u16string kPrompt = u"Press [R] to retry, [Esc] to go back menu.";
// Row 2 when the discovery itself fails; that end offers no retry, so kPrompt must be missing
// then.
const std::u16string kDiscoveryFailed = u"Network device not found. Please check your PC setting";

enum Key { kRetry, kEsc };

class BringUpTest : public test::NetMachine {
 protected:
  // Queues the keys and runs the bring-up. Keys it did not need stay queued, which lets a test see
  // through PendingKeys() whether a prompt was answered.
  EFI_STATUS BringUp(BRING_UP_VARIANT Variant, const std::vector<Key> &Keys = {}) {
    for (Key Pressed : Keys) {
      if (Pressed == kRetry) {
        // Lower case, although the prompt names [R].
        Machine.PressKey(SCAN_NULL, u'r');
      } else {
        Machine.PressKey(SCAN_ESC);
      }
    }
    // Read last, so that Elapsed() covers the bring-up alone.
    Start = Machine.Now();
    return BringUpNetwork(Variant, &FailureCode);
  }
  uint64_t Elapsed() const { return Machine.Now() - Start; }

  // The three rows of the failure screen, of a bring-up that accepts any interface or of one
  // that wants a wired one.
  void ExpectFailureScreen(bool Wired) {
    EXPECT_EQ(StatusRow(1), test::CentredRow(Wired ? u"Morvex Cloud Rebuild Recovery will use a wired network."
                                                   : u"Failed to initialize network device."));
    // The wired text ends in a line feed, which counts for the centring. It makes no difference
    // here: 49 characters leave 17 / 2 = 8 and 50 leave 16 / 2 = 8, so both texts start after 7
    // blanks.
    EXPECT_EQ(StatusRow(2), test::CentredRow(Wired ? u"Please check your network connection and setting.\n"
                                                   : u"Please check your network connection and setting."));
    EXPECT_EQ(StatusRow(3), test::CentredRow(kPrompt));
  }

  // Uses at(), so an index past the end of the list throws instead of reading stray memory.
  bool Configured(size_t Index) { return Records().at(Index)->IsConfigured; }

  // Written on success too, where the tests expect NETWORK_GENERIC_ERROR; the returned status
  // tells success from failure, not this code.
  UINT32 FailureCode = 99;
  uint64_t Start = 0;
};

// Takes the options by value, so it can be wrapped around Wired() or Wireless() and leaves the
// caller's copy alone.
sim::NicOptions Unplugged(sim::NicOptions Options) {
  Options.Media = sim::NicMedia::Absent;
  return Options;
}

// The link is up but DHCP gets no answer, so the wait runs its full length.
sim::NicOptions WithoutDhcpServer(sim::NicOptions Options) {
  Options.Dhcp = sim::kNoDhcpServer;
  return Options;
}

TEST_F(BringUpTest, TheFirstInterfaceThatGetsAnAddressIsMarked) {
  AddNic(test::Wired(u"eth0"));
  AddNic(test::Wired(u"eth1"));
  ASSERT_EQ(BringUp(BringUpApplication), EFI_SUCCESS);

  EXPECT_EQ(StatusRow(1), test::CentredRow(kInitializing));
  EXPECT_EQ(StatusRow(2), test::CentredRow(u"Ethernet [eth0] connection success\n"));
  EXPECT_EQ(FailureCode, NETWORK_GENERIC_ERROR);
  EXPECT_TRUE(gNicConfigured);
  EXPECT_TRUE(Configured(0));
  EXPECT_FALSE(Configured(1)) << "the rest are not tried";
  EXPECT_EQ(Elapsed(), sim::Seconds(1) + sim::Seconds(3)) << "the pause and the lease three seconds later";
  EXPECT_TRUE(Logged("DEBUG: RunEFISequence2(): Found network device [eth0]\n"));
  EXPECT_TRUE(Logged("DEBUG: RunEFISequence2(): [eth0] SUCCESS Initialize\n"));
  EXPECT_FALSE(Logged("Found network device [eth1]"));
}

TEST_F(BringUpTest, AnUnpluggedAdapterIsPassedAtOnceForTheNext) {
  AddNic(Unplugged(test::Wired(u"eth0")));
  AddNic(test::Wired(u"eth1"));
  ASSERT_EQ(BringUp(BringUpRecovery), EFI_SUCCESS);

  // The 12 is EFI_NO_MEDIA without its error bit. The transcript is needed because eth1's texts
  // replace eth0's in the same row.
  EXPECT_TRUE(WrittenInOrder({u"Ethernet [eth0]: No network connection [12]",
                              u"Ethernet [eth1]: Obtaining IP address. Waiting for 14 sec.",
                              u"Ethernet [eth1] connection success\n"}));
  // The same 1 s pause and 3 s lease as for a single working adapter.
  EXPECT_EQ(Elapsed(), sim::Seconds(4)) << "no time spent on the unplugged one";
  EXPECT_FALSE(Configured(0));
  EXPECT_TRUE(Configured(1));
  EXPECT_TRUE(Logged("DEBUG: RunISOBootSequence2(): ERROR: [eth0] Media check no connection [12]\n"));
  // The handle is known only at run time, so the line is built here. %x prints an unsigned int,
  // hence the cast, which keeps the low 32 bits of the pointer.
  char Success[96];
  snprintf(Success, sizeof(Success), "DEBUG: RunISOBootSequence2(): [eth1] SUCCESS Initialize. Handle[%x]\n",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(Block(1)->NicHandle)));
  EXPECT_TRUE(Logged(Success));
}

TEST_F(BringUpTest, ATimeOutShowsItsTextThenTheFailureScreenAndEscReturnsIt) {
  AddNic(WithoutDhcpServer(test::Wired(u"eth0")));
  EXPECT_EQ(BringUp(BringUpApplication, {kEsc}), EFI_TIMEOUT);

  EXPECT_EQ(FailureCode, NETWORK_DEVICE_NOT_FOUND_ERROR);
  EXPECT_TRUE(WrittenInOrder({u"Ethernet [eth0]: Obtaining IP address. Waiting for 1 sec.",
                              u"Ethernet [eth0]: Getting IP address from DHCP timedout [18]",
                              u"Failed to initialize network device.", kPrompt}));
  ExpectFailureScreen(false);
  // The 15 s wait for an address, plus the 1.5 s that a failing pass takes besides.
  EXPECT_EQ(Elapsed(), sim::Seconds(15) + sim::Milliseconds(1500));
  EXPECT_FALSE(gNicConfigured);
  EXPECT_TRUE(Logged("DEBUG: RunEFISequence2(): ERROR: [eth0] DHCP timout [18]\n"));
  // The Esc was read by the prompt.
  EXPECT_EQ(Machine.PendingKeys(), 0u);
}

// One adapter set up to fail in one way, and what the bring-up must return, report, show and log
// for it.
struct FailureCase {
  const char *Name;
  sim::NicOptions Options;
  EFI_STATUS Status;
  UINT32 FailureCode;
  const char16_t *Row2;  // the last text of row 2 before the failure screen
  const char *Line;
};
void PrintTo(const FailureCase &Case, std::ostream *Out) { *Out << Case.Name; }

// A function, since some rows need options that are changed step by step. The pointer taken from
// kDiscoveryFailed stays valid because that string lives as long as the program.
std::vector<FailureCase> FailureCases() {
  // The text of any other error fits the row only for a name of one character.
  sim::NicOptions DetectionFails = test::Wired(u"e");
  // With the name "e" the error text has 64 characters, exactly the cells inside the frame; "eth0"
  // would make it 67.
  DetectionFails.Media = sim::NicMedia::DetectionError;
  DetectionFails.DetectionStatus = EFI_DEVICE_ERROR;
  sim::NicOptions NoConfig = test::Wired(u"eth0");
  // Makes the discovery fail with EFI_UNSUPPORTED, so no interface is tried.
  NoConfig.ConfigProtocol = false;
  return {
      {"TimedOut", WithoutDhcpServer(test::Wired(u"eth0")), EFI_TIMEOUT, NETWORK_DEVICE_NOT_FOUND_ERROR,
       u"Ethernet [eth0]: Getting IP address from DHCP timedout [18]", "ERROR: [eth0] DHCP timout [18]\n"},
      {"NoLink", Unplugged(test::Wired(u"eth0")), EFI_NO_MEDIA, NETWORK_TIMEOUT_ERROR,
       u"Ethernet [eth0]: No network connection [12]", "ERROR: [eth0] Media check no connection [12]\n"},
      {"OtherError", DetectionFails, EFI_DEVICE_ERROR, NETWORK_UNKNOWN_ERROR,
       u"Ethernet [e]: Something went wrong when getting IP from DHCP [7]", "ERROR: [e] DHCP error [7]\n"},
      {"DiscoveryFailed", NoConfig, EFI_UNSUPPORTED, NETWORK_GENERIC_ERROR, kDiscoveryFailed.c_str(),
       "DEBUG: GetNetworkInterface(): IfConfig() status [3]\n"},
  };
}

class BringUpFailureTest : public BringUpTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BringUpFailureTest, EscReturnsTheStatusOfTheLastStepAndItsFailureCode) {
  const FailureCase &Case = GetParam();
  AddNic(Case.Options);
  EXPECT_EQ(BringUp(BringUpApplication, {kEsc}), Case.Status);
  EXPECT_EQ(FailureCode, Case.FailureCode);
  // Counted in the transcript, because the failure screen has replaced row 2 by now in the cases
  // that reach it.
  EXPECT_EQ(Written(Case.Row2), 1u);
  EXPECT_TRUE(Logged(Case.Line));
  // EFI_UNSUPPORTED occurs in the DiscoveryFailed row alone, so it serves as the sign that the
  // discovery broke off.
  bool Discovered = Case.Status != EFI_UNSUPPORTED;
  if (Discovered) {
    ExpectFailureScreen(false);
  } else {
    EXPECT_EQ(StatusRow(2), test::CentredRow(kDiscoveryFailed));
    EXPECT_EQ(Written(kPrompt), 0u) << "no retry is offered";
    // The queued Esc is still there: no key was asked for.
    EXPECT_EQ(Machine.PendingKeys(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, BringUpFailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const ::testing::TestParamInfo<FailureCase> &Info) {
                           return std::string(Info.param.Name);
                         });

// No card at all, and a card on which the firmware's network stack did not load (the 2025.02
// generation without a random-number source): the same screen, the log tells them apart.
class NoInterfaceTest : public BringUpTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoInterfaceTest, WithoutAnyInterfaceTheDiscoveryFailsWithoutARetry) {
  bool CardWithoutStack = GetParam();
  if (CardWithoutStack) {
    sim::NicOptions NoStack = test::Wired(u"eth0");
    NoStack.Ip4Stack = false;
    AddNic(NoStack);
  }
  // No key is queued, so the call must return without waiting for one.
  EXPECT_EQ(BringUp(BringUpRecovery), EFI_NOT_FOUND);
  EXPECT_EQ(FailureCode, NETWORK_GENERIC_ERROR);
  EXPECT_EQ(StatusRow(2), test::CentredRow(kDiscoveryFailed));
  // Compared with the parameter, so the line must appear with a card and must be missing without
  // one.
  EXPECT_EQ(Logged("DEBUG: IfConfigGetInterfaceInfo2(): ERROR: [1] network card(s) without an IPv4 stack\n"),
            CardWithoutStack);
}

INSTANTIATE_TEST_SUITE_P(CardOrNot, NoInterfaceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &Info) {
                           return std::string(Info.param ? "CardWithoutStack" : "NoCard");
                         });

TEST_F(BringUpTest, RetryAfterATimeOutKeepsTheListAndStartsEveryInterfaceFromStatic) {
  sim::Nic &Eth = AddNic(WithoutDhcpServer(test::Wired(u"eth0")));
  // An extra discovery ahead of the bring-up, which accounts for one of the two start lines
  // counted below.
  ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
  std::u16string RowOneOnRetry;
  // The second pass starts after 16.5 s: its countdown is under way at 18 s.
  Machine.At(Machine.Now() + sim::Seconds(18), [&] { RowOneOnRetry = StatusRow(1); });
  // Filled during the second pass and compared after the call: equal addresses show that the retry
  // went on with the same head and record.
  IFCONFIG_PRIVATE_DATA2 *List = nullptr;
  IFCONFIG_PRIVATE_DATA2 *Record = nullptr;
  Machine.At(Machine.Now() + sim::Seconds(18), [&] {
    List = PrivateIfConfig;
    Record = Records().at(0);
  });
  EXPECT_EQ(BringUp(BringUpApplication, {kRetry, kEsc}), EFI_TIMEOUT);

  EXPECT_EQ(Written(kInitializing), 1u) << "no new discovery";
  EXPECT_EQ(LoggedCount("DEBUG: GetNetworkInterface() start\n"), 2u) << "the fixture's, and the first pass";
  EXPECT_EQ(RowOneOnRetry, std::u16string(test::kInnerWidth, u' ')) << "the frame was drawn afresh";
  EXPECT_EQ(List, PrivateIfConfig);
  EXPECT_EQ(Record, Records().at(0));
  // DHCP in the first pass, static from the reset before the retry, DHCP again in the second pass.
  EXPECT_EQ(Eth.PolicyHistory(),
            (std::vector<EFI_IP4_CONFIG2_POLICY>{Ip4Config2PolicyDhcp, Ip4Config2PolicyStatic, Ip4Config2PolicyDhcp}));
  // The first text of the countdown, once for each pass.
  EXPECT_EQ(Written(u"Ethernet [eth0]: Obtaining IP address. Waiting for 14 sec."), 2u);
  EXPECT_TRUE(Logged("DEBUG: PrivateIfConfigResetAll()\n"));
  EXPECT_EQ(FailureCode, NETWORK_DEVICE_NOT_FOUND_ERROR);
  ExpectFailureScreen(false);
}

TEST_F(BringUpTest, RetryWhenNothingWasTriedDiscoversAgain) {
  AddNic(test::Wireless(u"wlan0"));
  // Set to show that it has no say here: the recovery variant still skips the wireless adapter,
  // and the retry does not clear the flag.
  gWirelessSelected = TRUE;
  std::u16string RowTwoBeforeThePause;
  // Row 2 has to be read during the call, since the failure screen overwrites it.
  Machine.At(Machine.Now() + sim::Milliseconds(500), [&] { RowTwoBeforeThePause = StatusRow(2); });
  // Success here does not mean a connection: the discovery worked, every interface was skipped and
  // no later step changed the status.
  EXPECT_EQ(BringUp(BringUpRecovery, {kRetry, kEsc}), EFI_SUCCESS) << "the discovery's status";

  EXPECT_EQ(RowTwoBeforeThePause, test::CentredRow(u"Wired network device not found"));
  EXPECT_EQ(FailureCode, NETWORK_GENERIC_ERROR);
  EXPECT_EQ(Written(kInitializing), 2u);
  EXPECT_TRUE(Logged("DEBUG: GetNetworkInterface(): Old PrivateIfConfig not NULL\n"));
  EXPECT_EQ(LoggedCount("DEBUG: RunISOBootSequence2(): Not an ethernet [wlan0], skipping\n"), 2u);
  EXPECT_FALSE(Logged("Found network device"));
  // Two passes of 1.5 s each, with no wait for DHCP in either.
  EXPECT_EQ(Elapsed(), 2 * sim::Milliseconds(1500));
  EXPECT_TRUE(gWirelessSelected) << "the recovery variant leaves the flag";
  ExpectFailureScreen(true);
}

// A wired adapter without a link and a wireless one that works.
struct VariantCase {
  const char *Name;
  BRING_UP_VARIANT Variant;
  // Goes into gWirelessSelected; WiFiDeployMode goes into MvxDeployWiFiMachineMode.
  BOOLEAN BootedOverWiFi;
  BOOLEAN WiFiDeployMode;
  bool WiredTried;
  bool WirelessTried;
  const char *RejectedLine;  // NULL: none rejected
};
void PrintTo(const VariantCase &Case, std::ostream *Out) { *Out << Case.Name; }

// Each variant heeds one flag. The application takes wireless alone when booted over WiFi and
// ignores the deploy mode; the recovery takes wired alone unless the deploy mode is set and
// ignores the WiFi boot.
const VariantCase kVariants[] = {
    {"ApplicationTakesEither", BringUpApplication, FALSE, FALSE, true, true, nullptr},
    {"ApplicationBootedOverWiFiTakesWirelessOnly", BringUpApplication, TRUE, FALSE, false, true,
     "DEBUG: RunEFISequence2(): Not an WiFi [eth0], skipping\n"},
    {"ApplicationIgnoresTheDeployMode", BringUpApplication, TRUE, TRUE, false, true,
     "DEBUG: RunEFISequence2(): Not an WiFi [eth0], skipping\n"},
    {"RecoveryTakesWiredOnly", BringUpRecovery, FALSE, FALSE, true, false,
     "DEBUG: RunISOBootSequence2(): Not an ethernet [wlan0], skipping\n"},
    {"RecoveryIgnoresTheWiFiBoot", BringUpRecovery, TRUE, FALSE, true, false,
     "DEBUG: RunISOBootSequence2(): Not an ethernet [wlan0], skipping\n"},
    {"RecoveryInTheDeployModeTakesEither", BringUpRecovery, FALSE, TRUE, true, true, nullptr},
};

class BringUpVariantTest : public BringUpTest, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(BringUpVariantTest, TheVariantAndTheFlagsChooseTheInterfaces) {
  const VariantCase &Case = GetParam();
  // The adapter without a link comes first and cannot end the search, so one run shows both
  // whether it was tried and whether the wireless one was reached after it.
  sim::Nic &Eth = AddNic(Unplugged(test::Wired(u"eth0")));
  sim::Nic &Wlan = AddNic(test::Wireless(u"wlan0"));
  gWirelessSelected = Case.BootedOverWiFi;
  MvxDeployWiFiMachineMode = Case.WiFiDeployMode;
  EFI_STATUS Status = BringUp(Case.Variant, {kEsc});

  EXPECT_EQ(Written(u"Ethernet [eth0]: No network connection [12]"), Case.WiredTried ? 1u : 0u);
  // An interface that is tried is switched to DHCP once; a skipped one keeps an empty history.
  EXPECT_EQ(Wlan.PolicyHistory().size(), Case.WirelessTried ? 1u : 0u);
  // Empty even when eth0 was tried, because the missing link is noticed before the policy is
  // touched. That is why the text above decides whether it was tried.
  EXPECT_TRUE(Eth.PolicyHistory().empty());
  if (Case.RejectedLine != nullptr) EXPECT_TRUE(Logged(Case.RejectedLine));
  if (Case.WirelessTried) {
    EXPECT_EQ(Status, EFI_SUCCESS);
    EXPECT_TRUE(Configured(1));
    EXPECT_EQ(StatusRow(2), test::CentredRow(u"Wireless [wlan0] connection success\n"));
    // Success asks for no key, so the Esc is left over.
    EXPECT_EQ(Machine.PendingKeys(), 1u);
  } else {
    EXPECT_EQ(Status, EFI_NO_MEDIA);
    EXPECT_EQ(FailureCode, NETWORK_TIMEOUT_ERROR);
    ExpectFailureScreen(true);
  }
  EXPECT_EQ(gWirelessSelected, Case.BootedOverWiFi) << "no retry, no change";
}

INSTANTIATE_TEST_SUITE_P(Choices, BringUpVariantTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<VariantCase> &Info) {
                           return std::string(Info.param.Name);
                         });

// The first pass skips eth0 and times out on wlan0. The retry clears gWirelessSelected, puts both
// adapters on static and starts again from the head of the list, where eth0 now gets its address.
TEST_F(BringUpTest, BootedOverWiFiARetryAfterTheWirelessFailedTriesEveryInterface) {
  sim::Nic &Eth = AddNic(test::Wired(u"eth0"));
  sim::Nic &Wlan = AddNic(WithoutDhcpServer(test::Wireless(u"wlan0")));
  gWirelessSelected = TRUE;
  ASSERT_EQ(BringUp(BringUpApplication, {kRetry}), EFI_SUCCESS);

  EXPECT_FALSE(gWirelessSelected);
  // Logged in the first pass alone; with the flag cleared, the second no longer skips eth0.
  EXPECT_EQ(LoggedCount("DEBUG: RunEFISequence2(): Not an WiFi [eth0], skipping\n"), 1u);
  EXPECT_TRUE(WrittenInOrder({u"Wireless [wlan0]: Getting IP address from DHCP timedout [18]", kPrompt,
                              u"Ethernet [eth0] connection success\n"}));
  EXPECT_TRUE(Configured(0));
  EXPECT_FALSE(Configured(1));
  // Ends on static: eth0 succeeds first in the second pass, so wlan0 is not tried again.
  EXPECT_EQ(Wlan.PolicyHistory(), (std::vector<EFI_IP4_CONFIG2_POLICY>{Ip4Config2PolicyDhcp, Ip4Config2PolicyStatic}));
  EXPECT_EQ(Eth.PolicyHistory(), (std::vector<EFI_IP4_CONFIG2_POLICY>{Ip4Config2PolicyStatic, Ip4Config2PolicyDhcp}))
      << "every listed interface is reset, the skipped one too";
  // The list was kept, as an interface had been tried.
  EXPECT_EQ(Written(kInitializing), 1u);
}

TEST_F(BringUpTest, NoMemoryForTheGrowingInformationStillNamesTheInterface) {
  sim::NicOptions Options = test::Wired(u"e");
  // After the 1 s pause the lease comes at 2.5 s. The failure is armed at 2.6 s, after the lease
  // and before the poll at 3 s that reads the grown information.
  Options.Dhcp = test::DhcpAfter(sim::Milliseconds(1500));
  AddNic(Options);
  // Logging allocates too and would shift the count to the third allocation.
  gDebugMode = FALSE;
  // The poll at 3 s formats its text (1), draws it (2) and then needs a larger buffer (3).
  Machine.At(Machine.Now() + sim::Milliseconds(2600), [this] { Machine.Memory().FailNthAllocation(3); });
  uint64_t Failed = Machine.Memory().FailedCount();
  EXPECT_EQ(BringUp(BringUpApplication, {kEsc}), EFI_OUT_OF_RESOURCES);

  // Exactly one allocation failed, so the failure screen was drawn with memory available again.
  EXPECT_EQ(Machine.Memory().FailedCount(), Failed + 1);
  EXPECT_EQ(FailureCode, NETWORK_UNKNOWN_ERROR);
  // The 9 is EFI_OUT_OF_RESOURCES without its error bit. The name must still be readable although
  // the refresh of the information failed.
  EXPECT_EQ(Written(u"Ethernet [e]: Something went wrong when getting IP from DHCP [9]"), 1u);
  ExpectFailureScreen(false);
}

}  // namespace
