// One interface put on DHCP on the virtual clock: the link check, the pause, the countdown on
// status row 2, the growing interface information, and the timer event closed on every path.
#include <ostream>
#include <string>

#include "tests/net/EventSpy.h"
#include "tests/net/NetFixture.h"

namespace {

// Builds the exact text expected on the status row, so Countdown(u"eth0", 9) gives "Ethernet
// [eth0]: Obtaining IP address. Waiting for 9 sec." The digits are plain ASCII, so copying each
// char into a char16_t is enough.
std::u16string Countdown(const std::u16string &Name, int Seconds) {
  std::string Number = std::to_string(Seconds);
  return u"Ethernet [" + Name + u"]: Obtaining IP address. Waiting for " +
         std::u16string(Number.begin(), Number.end()) + u" sec.";
}

// Shared by the plain and the parameterised tests below. A test adds its NIC before calling Run,
// because discovery is what creates the block that Block(0) returns.
class DhcpPolicyTest : public test::NetMachine {
 protected:
  // The interface discovered and waited for: the result of IfConfigSetDhcpPolicy.
  EFI_STATUS Run(sim::Nic &Nic) {
    EXPECT_EQ(GetNetworkInterface(), EFI_SUCCESS);
    // Taken after discovery, so that Elapsed() covers the DHCP call alone.
    Start = Machine.Now();
    return IfConfigSetDhcpPolicy(Block(0));
  }
  uint64_t Elapsed() const { return Machine.Now() - Start; }

  // Virtual time at which the DHCP call begins. Run sets it; a test that calls
  // IfConfigSetDhcpPolicy itself must set it before using Elapsed().
  uint64_t Start = 0;
  test::EventSpy Events{Machine};
};

// The lease comes 1.5 s after the policy change at 1 s, so at 2.5 s. The polls at 1 s and 2 s miss
// it (14, 13) and the one at 3 s finds it (12).
TEST_F(DhcpPolicyTest, AnAddressArrivingBeforeTheThirdPollEndsTheCountdownAtTwelve) {
  sim::NicOptions Options = test::Wired(u"eth0");
  Options.Dhcp = test::DhcpAfter(sim::Milliseconds(1500));
  sim::Nic &Eth = AddNic(Options);
  // Set to the opposite of the expected result, so the check below proves that the call wrote it.
  gNicConfigured = FALSE;
  ASSERT_EQ(Run(Eth), EFI_SUCCESS);

  EXPECT_TRUE(gNicConfigured);
  EXPECT_EQ(Elapsed(), sim::Seconds(3)) << "the pause, then polls at 1, 2 and 3 s";
  ASSERT_EQ(Eth.SetDataCalls().size(), 1u);
  EXPECT_EQ(Eth.SetDataCalls()[0].Time - Start, sim::Seconds(1)) << "the policy changes after the pause";
  EXPECT_EQ(Eth.PolicyHistory(), std::vector<EFI_IP4_CONFIG2_POLICY>{Ip4Config2PolicyDhcp});
  EXPECT_TRUE(WrittenInOrder({Countdown(u"eth0", 14), Countdown(u"eth0", 13), Countdown(u"eth0", 12)}));
  // The lease brought routes: the information no longer fit, and the third poll was repeated.
  EXPECT_EQ(Written(Countdown(u"eth0", 12)), 2u);
  EXPECT_EQ(Written(Countdown(u"eth0", 11)), 0u);
  EXPECT_EQ(StatusRow(2), test::CentredRow(Countdown(u"eth0", 12)));

  const IFCONFIG_INTERFACE_BLOCK *IfCb = Block(0);
  EXPECT_EQ(IfCb->IfInfo->StationAddress.Addr[3], 100);
  // The route table lies in the same buffer behind the fixed structure, so a lease with routes
  // needs more than sizeof the structure.
  EXPECT_GT(IfCb->IfInfoSize, sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO));
  // The smaller buffer was replaced during the wait; the block must point at the new allocation,
  // not at the freed one.
  EXPECT_TRUE(Machine.Memory().IsLive(IfCb->IfInfo));
  EXPECT_TRUE(Logged("DEBUG: IfConfigSetDhcpPolicy(): SUCCESS SetData() EFI_IP4_CONFIG2_POLICY\n"));
  EXPECT_TRUE(Logged("DEBUG: IfConfigSetDhcpPolicy(): ERROR: GetData() failed w/ EFI_BUFFER_TOO_SMALL\n"));
  EXPECT_TRUE(Logged("Allocate: IfConfigSetDhcpPolicy() IfCb->IfInfo "));
  EXPECT_TRUE(Logged("Free: IfConfigSetDhcpPolicy() IfCb->IfInfo "));
  EXPECT_TRUE(
      Logged("DEBUG:  PrintStationAddress(): SUCCESS: 192.168.1.100\nDEBUG: IfConfigSetDhcpPolicy(): End [0]\n"));
  EXPECT_EQ(Events.Created.size(), 1u);
  EXPECT_TRUE(Events.Open().empty()) << "the timer event is closed";
}

// Fourteen polls, at 1 s to 14 s, show 14 down to 1. The wait after the last one ends at 15 s, and
// 0 is never shown.
TEST_F(DhcpPolicyTest, WithoutADhcpServerTheCountdownRunsFromFourteenToOneAndTimesOut) {
  sim::NicOptions Options = test::Wired(u"eth0");
  Options.Dhcp = sim::kNoDhcpServer;
  sim::Nic &Eth = AddNic(Options);
  // Starts as TRUE so that the timeout is seen to clear it.
  gNicConfigured = TRUE;
  ASSERT_EQ(Run(Eth), EFI_TIMEOUT);

  EXPECT_FALSE(gNicConfigured);
  EXPECT_EQ(Elapsed(), sim::Seconds(15));
  for (int Seconds = 14; Seconds >= 1; Seconds--) EXPECT_EQ(Written(Countdown(u"eth0", Seconds)), 1u) << Seconds;
  EXPECT_EQ(Written(Countdown(u"eth0", 0)), 0u);
  EXPECT_EQ(Eth.Policy(), Ip4Config2PolicyDhcp) << "the policy stays DHCP";
  EXPECT_EQ(Eth.GetDataCalls(Ip4Config2DataTypeInterfaceInfo), 2u + 14u) << "discovery's two, then 14 polls";
  // The number logged is the tries left after a poll: 13 after the first, which showed 14, and 0
  // after the last, which showed 1.
  EXPECT_TRUE(Logged("w/ no IP assigned, go to next try #[13]\n"));
  // The End line prints the low 32 bits of the status, so EFI_TIMEOUT appears as 18.
  EXPECT_TRUE(Logged("w/ no IP assigned, go to next try #[0]\nDEBUG: IfConfigSetDhcpPolicy(): End [18]\n"));
  EXPECT_TRUE(Events.Open().empty());
}

TEST_F(DhcpPolicyTest, TheCountdownBelowTenLeavesNoTraceOfTheLongerText) {
  sim::NicOptions Options = test::Wired(u"eth0");
  Options.Dhcp = sim::kNoDhcpServer;
  sim::Nic &Eth = AddNic(Options);
  std::u16string AtTen, AtNine;
  ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
  uint64_t Now = Machine.Now();
  // Polls at 1 s (14) to 14 s (1): 10 shows from 5 s, 9 from 6 s.
  Machine.At(Now + sim::Milliseconds(5500), [&] { AtTen = StatusRow(2); });
  // Samples are taken halfway between two polls, when the row is settled: the poll at 6 s wrote 9
  // and the next comes at 7 s.
  Machine.At(Now + sim::Milliseconds(6500), [&] { AtNine = StatusRow(2); });
  ASSERT_EQ(IfConfigSetDhcpPolicy(Block(0)), EFI_TIMEOUT);

  EXPECT_EQ(AtTen, test::CentredRow(Countdown(u"eth0", 10)));
  EXPECT_EQ(AtNine, test::CentredRow(Countdown(u"eth0", 9)));
  // Confirms the premise: the text really is one character shorter at 9, so a row not fully
  // rewritten would keep a stray character.
  EXPECT_EQ(Countdown(u"eth0", 9).size() + 1, Countdown(u"eth0", 10).size());
  EXPECT_EQ(StatusRow(2), test::CentredRow(Countdown(u"eth0", 1)));
  EXPECT_TRUE(test::AllInAttribute(Screen(), test::kInnerColumn, test::kStatusRowOne + 1, test::kInnerWidth,
                                   EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE));
  (void)Eth;
}

// The routes arrive at 5.5 s, so the poll at 6 s finds its buffer too small. The repeat must
// neither wait nor use up a try, otherwise the total would no longer be 15 s.
TEST_F(DhcpPolicyTest, InformationGrowingWhileWaitingRepeatsThatSecondWithoutLosingOne) {
  sim::NicOptions Options = test::Wired(u"eth0");
  Options.Dhcp = sim::kNoDhcpServer;
  sim::Nic &Eth = AddNic(Options);
  ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
  // Run is not used here, because the route change has to be scheduled between discovery and the
  // DHCP call.
  Start = Machine.Now();
  Machine.At(Start + sim::Milliseconds(5500), [&Eth] { Eth.AddRoutes(3); });
  UINTN SizeBefore = Block(0)->IfInfoSize;
  ASSERT_EQ(IfConfigSetDhcpPolicy(Block(0)), EFI_TIMEOUT);

  EXPECT_EQ(Written(Countdown(u"eth0", 10)), 1u);
  EXPECT_EQ(Written(Countdown(u"eth0", 9)), 2u) << "the poll at 6 s, at once again";
  EXPECT_EQ(Written(Countdown(u"eth0", 1)), 1u);
  EXPECT_EQ(Elapsed(), sim::Seconds(15));
  EXPECT_GE(Block(0)->IfInfoSize, SizeBefore + 3 * sizeof(EFI_IP4_ROUTE_TABLE));
  EXPECT_EQ(Block(0)->IfInfo->RouteTableSize, 3u);
}

// One link state and how the firmware reports it, with the status expected and a piece of the log
// that must appear.
struct MediaCase {
  const char *Name;
  bool AdapterInformation;
  bool MediaPresentSupported;
  sim::NicMedia Media;
  EFI_STATUS Result;
  const char *Line;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the structure.
void PrintTo(const MediaCase &Case, std::ostream *Out) { *Out << Case.Name; }

// In the first log lines the first number is the result of the detection call and the second the
// media state: [0] [12] is a successful call reporting EFI_NO_MEDIA, [7] [0] a call that failed
// itself. The last case has no cable either, but nothing reports it, so the wait runs to
// EFI_TIMEOUT.
const MediaCase kMediaCases[] = {
    {"Unplugged", true, true, sim::NicMedia::Absent, EFI_NO_MEDIA,
     "DEBUG: IfConfigSetDhcpPolicy(): ERROR: NetLibDetectMediaWaitTimeout() failed [0] Media [12]\n"
     "DEBUG: IfConfigSetDhcpPolicy(): End [12]\n"},
    {"UnpluggedBySimpleNetwork", false, true, sim::NicMedia::Absent, EFI_NO_MEDIA,
     "NetLibDetectMediaWaitTimeout() failed [0] Media [12]\n"},
    {"DetectionFailed", true, true, sim::NicMedia::DetectionError, EFI_DEVICE_ERROR,
     "DEBUG: IfConfigSetDhcpPolicy(): ERROR: NetLibDetectMediaWaitTimeout() API failed [7] Media [0]\n"},
    {"NotReadyIsLinked", true, true, sim::NicMedia::NotReady, EFI_SUCCESS, "End [0]\n"},
    {"NotReadyBySimpleNetworkIsLinked", false, true, sim::NicMedia::NotReady, EFI_SUCCESS, "End [0]\n"},
    {"CannotTellIsLinked", false, false, sim::NicMedia::Absent, EFI_TIMEOUT, "End [18]\n"},
};

class DhcpMediaTest : public DhcpPolicyTest, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(DhcpMediaTest, OnlyNoMediaOrAFailedDetectionStopsBeforeThePolicyChange) {
  const MediaCase &Case = GetParam();
  sim::NicOptions Options = test::Wired(u"eth0");
  Options.AdapterInformation = Case.AdapterInformation;
  Options.MediaPresentSupported = Case.MediaPresentSupported;
  Options.Media = Case.Media;
  Options.Dhcp = test::DhcpAfter(sim::Milliseconds(500));
  sim::Nic &Eth = AddNic(Options);
  EXPECT_EQ(Run(Eth), Case.Result);
  EXPECT_TRUE(Logged(Case.Line)) << Log();

  bool Stopped = Case.Result == EFI_NO_MEDIA || Case.Result == EFI_DEVICE_ERROR;
  if (Stopped) {
    EXPECT_EQ(Elapsed(), 0u) << "at once, no pause";
    EXPECT_TRUE(Eth.SetDataCalls().empty()) << "no policy change";
    EXPECT_EQ(Written(u"Obtaining IP address"), 0u);
    // The link check comes before the timer event is created, so stopping there leaves nothing to
    // close.
    EXPECT_TRUE(Events.Created.empty());
  } else {
    EXPECT_EQ(Eth.PolicyHistory(), std::vector<EFI_IP4_CONFIG2_POLICY>{Ip4Config2PolicyDhcp});
    EXPECT_TRUE(Events.Open().empty());
  }
}

// The case name becomes part of the test name, so it must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Links, DhcpMediaTest, ::testing::ValuesIn(kMediaCases),
                         [](const ::testing::TestParamInfo<MediaCase> &Info) { return std::string(Info.param.Name); });

TEST_F(DhcpPolicyTest, TheTimerEventIsClosedWhateverStepFails) {
  // Status is both the failure injected at the named step and the result the call must hand back
  // unchanged.
  struct Step {
    const char *Name;
    EFI_STATUS Status;
    const char *Line;
  };
  const Step Steps[] = {
      {"CreateEvent", EFI_OUT_OF_RESOURCES, "DEBUG: IfConfigSetDhcpPolicy(): ERROR: Could not create Timer event\n"},
      {"SetTimer", EFI_INVALID_PARAMETER, "DEBUG: IfConfigSetDhcpPolicy(): End [2]\n"},
      {"SetData", EFI_DEVICE_ERROR, "DEBUG: IfConfigSetDhcpPolicy(): ERROR: SetData() EFI_IP4_CONFIG2_POLICY failed\n"},
      {"GetData", EFI_DEVICE_ERROR,
       "DEBUG: IfConfigSetDhcpPolicy(): ERROR: GetData() Ip4Config2DataTypeInterfaceInfo failed [7]\n"},
      // A firmware asking for more room without a larger size would have the poll repeat forever.
      {"TooSmallWithoutALargerSize", EFI_BUFFER_TOO_SMALL, "DEBUG: IfConfigSetDhcpPolicy(): End [5]\n"},
  };
  // One NIC and one block serve all the steps, so each failure must also leave the block usable
  // for the next call.
  sim::Nic &Eth = AddNic(test::Wired(u"eth0"));
  ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
  for (const Step &Case : Steps) {
    SCOPED_TRACE(Case.Name);
    std::string Name = Case.Name;
    // Both spy failures are set on each pass, which clears the one left by the step before.
    Events.CreateFailure = Name == "CreateEvent" ? Case.Status : EFI_SUCCESS;
    Events.SetTimerFailure = Name == "SetTimer" ? Case.Status : EFI_SUCCESS;
    if (Name == "SetData") Eth.FailSetData(Ip4Config2DataTypePolicy, Case.Status);
    if (Name == "GetData") Eth.FailGetData(Ip4Config2DataTypeInterfaceInfo, Case.Status);
    // Failing every call matters: code that simply polled again on this status would never leave
    // the loop.
    if (Name == "TooSmallWithoutALargerSize")
      Eth.FailGetData(Ip4Config2DataTypeInterfaceInfo, Case.Status, sim::kEveryCall);
    uint64_t Before = Machine.Now();

    EXPECT_EQ(IfConfigSetDhcpPolicy(Block(0)), Case.Status);
    EXPECT_TRUE(Logged(Case.Line));
    EXPECT_TRUE(Events.Open().empty());
    // The pause is the only time that may pass, since even the GetData failures strike at the
    // first poll, 1 s in.
    EXPECT_LE(Machine.Now() - Before, sim::Seconds(1)) << "nothing waits on a timer that is not set";
    EXPECT_FALSE(gNicConfigured);
    // Ends the GetData failure that would otherwise carry on into later calls.
    Eth.FailGetData(Ip4Config2DataTypeInterfaceInfo, EFI_SUCCESS, 0);
  }
  Events.CreateFailure = EFI_SUCCESS;
  Events.SetTimerFailure = EFI_SUCCESS;
}

// The lease arrives at 2.5 s and allocation stops working at 2.6 s, so the poll at 3 s needs a
// larger buffer and cannot get one.
TEST_F(DhcpPolicyTest, NoMemoryForTheLargerInformationKeepsTheOldBuffer) {
  sim::NicOptions Options = test::Wired(u"eth0");
  Options.Dhcp = test::DhcpAfter(sim::Milliseconds(1500));
  sim::Nic &Eth = AddNic(Options);
  ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
  IFCONFIG_INTERFACE_BLOCK *IfCb = Block(0);
  const EFI_IP4_CONFIG2_INTERFACE_INFO *OldInfo = IfCb->IfInfo;
  UINTN OldSize = IfCb->IfInfoSize;
  // From the lease on (the information grows with it) no allocation works.
  Machine.At(Machine.Now() + sim::Milliseconds(2600), [this] { Machine.Memory().FailEveryAllocation(true); });

  EFI_STATUS Status = IfConfigSetDhcpPolicy(IfCb);
  // Lifted before the checks, since a failing ASSERT returns at once and would leave allocation
  // disabled.
  Machine.Memory().FailEveryAllocation(false);
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  EXPECT_FALSE(gNicConfigured);
  // The old buffer may be freed only once the new one exists; pointer, size and contents must
  // still belong together after the failure.
  ASSERT_EQ(IfCb->IfInfo, OldInfo);
  EXPECT_EQ(IfCb->IfInfoSize, OldSize);
  EXPECT_TRUE(Machine.Memory().IsLive(IfCb->IfInfo));
  EXPECT_EQ(std::u16string(IfCb->IfInfo->Name), u"eth0");
  EXPECT_TRUE(Events.Open().empty());
  (void)Eth;
}

}  // namespace
