// The discovery of the IPv4 interfaces into PrivateIfConfig, its release and the policy reset.
#include <ostream>
#include <string>

#include "tests/net/NetFixture.h"

namespace {

// Adds simulated adapters, calls GetNetworkInterface() and compares the list behind
// PrivateIfConfig, the log and the number of live pool allocations with what the adapters offer.
// The list is a head plus one record per interface, and each record points to a block (IfCB) that
// in turn points to an information buffer (IfInfo). Errors are injected per adapter or per
// allocation to see what a broken discovery keeps and frees. The fixture's TearDown() releases the
// list and then compares the live allocations with the start, so a leak fails tests that do not
// look for one.
class InterfaceDiscoveryTest : public test::NetMachine {};

// Copies the name up to its terminator, so that the comparisons are by text and not by address.
std::u16string NameOf(const IFCONFIG_INTERFACE_BLOCK *IfCb) { return std::u16string(IfCb->IfInfo->Name); }

TEST_F(InterfaceDiscoveryTest, RecordsEveryInterfaceInHandleOrderWiredOrWireless) {
  sim::NicOptions WithDns = test::Wired(u"eth0");
  // The two servers differ in the third byte, so Addr[2] == 1 below proves that the second entry
  // is really the second server.
  WithDns.Static.DnsServers = {{10, 0, 0, 53}, {10, 0, 1, 53}};
  sim::Nic &Eth = AddNic(WithDns);
  sim::Nic &Wlan = AddNic(test::Wireless(u"wlan0"));
  sim::NicOptions Pretender = test::Wired(u"wlan1");
  Pretender.IfType = sim::kIfTypeIeee80211;  // a wireless IfType, but no connection protocol
  AddNic(Pretender);

  ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
  ASSERT_EQ(Records().size(), 3u);
  EXPECT_FALSE(PrivateIfConfig->IsConfigured);
  EXPECT_EQ(PrivateIfConfig->IfCB, nullptr);

  const IFCONFIG_INTERFACE_BLOCK *First = Block(0);
  EXPECT_EQ(First->NicHandle, Eth.Handle());
  EXPECT_EQ(First->Ip4Config2, Eth.Config());
  EXPECT_FALSE(First->IsWireless);
  EXPECT_EQ(NameOf(First), u"eth0");
  EXPECT_EQ(First->Policy, Ip4Config2PolicyStatic);
  // A lower bound is enough here, as the buffer may hold more than the fixed structure.
  EXPECT_GE(First->IfInfoSize, sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO));
  ASSERT_EQ(First->DnsCount, 2u);
  EXPECT_EQ(First->DnsServers[0].Addr[0], 10);
  EXPECT_EQ(First->DnsServers[1].Addr[2], 1);

  EXPECT_EQ(Block(1)->NicHandle, Wlan.Handle());
  EXPECT_TRUE(Block(1)->IsWireless);
  EXPECT_EQ(Block(1)->DnsCount, 0u);
  EXPECT_FALSE(Block(2)->IsWireless) << "the type is the protocol's alone";
  for (IFCONFIG_PRIVATE_DATA2 *Record : Records()) EXPECT_FALSE(Record->IsConfigured);

  EXPECT_TRUE(Logged("DEBUG: IfConfigGetInterfaceInfo2(): SUCCESS: LocateHandleBuffer() HandleNum[3]\n"));
  // Joined into one string, the lines must follow each other directly in the log, which ties the
  // type and the missing address to wlan1. The 71 is the IfType given to the pretender above.
  EXPECT_TRUE(
      Logged("DEBUG: IfConfigGetInterfaceInfo2(): INFO: IfInfo->Name [wlan1]\n"
             "DEBUG: IfConfigGetInterfaceInfo2(): INFO: IfInfo->IfType [71]\n"
             "DEBUG: IfConfigGetInterfaceInfo2(): No IP assigned\n"));
  EXPECT_TRUE(
      Logged("DEBUG: IfConfigGetInterfaceInfo2(): # of DNS server[2]\n"
             "DEBUG: IfConfigGetInterfaceInfo2(): DNS server[0] addr 10.0.0.53\n"
             "DEBUG: IfConfigGetInterfaceInfo2(): DNS server[1] addr 10.0.1.53\n"));
  // wlan0 and wlan1 have no servers; eth0 has two.
  EXPECT_EQ(LoggedCount("DEBUG: IfConfigGetInterfaceInfo2(): GetData() Ip4Config2DataTypeDnsServer returned zero "
                        "DNS\n"),
            2u);
  EXPECT_EQ(LoggedCount("DEBUG: IfConfigGetInterfaceInfo2(): This is wifi\n"), 1u);
  // eth0 and the pretender wlan1, which lacks the wireless protocol.
  EXPECT_EQ(LoggedCount("DEBUG: IfConfigGetInterfaceInfo2(): This is ethernet\n"), 2u);
  EXPECT_TRUE(Logged("DEBUG: GetNetworkInterface(): IfConfig() status [0]\n"));
  EXPECT_TRUE(Eth.PolicyHistory().empty()) << "discovery only reads";
}

TEST_F(InterfaceDiscoveryTest, AnInterfaceWithAnAddressIsRecordedLikeAnyOther) {
  sim::NicOptions Options = test::Wired(u"eth0");
  Options.Policy = Ip4Config2PolicyDhcp;
  Options.Dhcp = test::DhcpAfter(0);
  AddNic(Options);
  Machine.SystemTable()->BootServices->Stall(1000);  // the lease comes on the next step of the clock

  ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Block(0)->Policy, Ip4Config2PolicyDhcp);
  EXPECT_EQ(Block(0)->DnsCount, 1u) << "the lease's server";
  EXPECT_TRUE(Logged("DEBUG:  PrintStationAddress(): SUCCESS: 192.168.1.100\n"));
  // The number in brackets is the policy's value: 1 is Ip4Config2PolicyDhcp.
  EXPECT_TRUE(Logged("DEBUG:  IfConfigGetInterfaceInfo2(): SUCCESS: GetData() Ip4Config2DataTypePolicy [1]\n"));
  // An address found by discovery does not set the flag; the bring-up does that.
  EXPECT_FALSE(Records()[0]->IsConfigured);
}

TEST_F(InterfaceDiscoveryTest, ASecondDiscoveryFreesTheOldListFirst) {
  AddNic(test::Wired(u"eth0"));
  AddNic(test::Wireless(u"wlan0"));
  ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
  // Taken with a complete list in place, so the second discovery must free exactly as many
  // allocations as it makes.
  size_t Live = Machine.Memory().Live().size();

  ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
  EXPECT_TRUE(Logged("DEBUG: GetNetworkInterface(): Old PrivateIfConfig not NULL\n"));
  EXPECT_EQ(Records().size(), 2u);
  EXPECT_EQ(Machine.Memory().Live().size(), Live) << "the old records, blocks and information buffers went";
  // The space at the end of each text matters, because the count is a substring search: "Temp "
  // matches neither "Temp->IfCB " nor "Temp->IfCB->IfInfo ". Two interfaces give two of each, and
  // the head gives one.
  EXPECT_EQ(LoggedCount("Free: PrivateIfConfigCleanup() Temp->IfCB->IfInfo "), 2u);
  EXPECT_EQ(LoggedCount("Free: PrivateIfConfigCleanup() Temp->IfCB "), 2u);
  EXPECT_EQ(LoggedCount("Free: PrivateIfConfigCleanup() Temp "), 2u);
  EXPECT_EQ(LoggedCount("Free: PrivateIfConfigCleanup() Private "), 1u);
}

// One way for the discovery to break off at an interface, with the status it must return and a
// text the log must then contain.
struct HandleFailure {
  const char *Name;
  EFI_IP4_CONFIG2_DATA_TYPE Type;  // Ip4Config2DataTypeMaximum: no configuration protocol
  unsigned Skip;                   // calls of that type that still work on the failing handle
  EFI_STATUS Status;
  const char *Line;
};
// Found by GoogleTest through the argument type; failure messages then show the case's name
// instead of the bytes of the structure.
void PrintTo(const HandleFailure &Case, std::ostream *Out) { *Out << Case.Name; }

// Sizes and data are fetched by separate GetData() calls of the same type: Skip 0 breaks the size
// query, and Skip 1 lets that pass and breaks the fetch. The bracketed numbers are the status
// without its error bit, 3 for EFI_UNSUPPORTED and 7 for EFI_DEVICE_ERROR. DnsSize looks for the
// interface's name instead, which shows that its information had been read by then.
const HandleFailure kFailures[] = {
    {"NoConfigProtocol", Ip4Config2DataTypeMaximum, 0, EFI_UNSUPPORTED,
     "DEBUG: IfConfigGetInterfaceInfo2(): ERROR: HandleProtocol() failed with status [3]\n"},
    {"InfoSize", Ip4Config2DataTypeInterfaceInfo, 0, EFI_DEVICE_ERROR,
     "DEBUG: IfConfigGetInterfaceInfo2(): ERROR: GetData() EFI_IP4_CONFIG2_INTERFACE_INFO with status [7]\n"},
    {"Info", Ip4Config2DataTypeInterfaceInfo, 1, EFI_DEVICE_ERROR,
     "DEBUG: IfConfigGetInterfaceInfo2(): ERROR: GetData() EFI_IP4_CONFIG2_INTERFACE_INFO failed [7]\n"},
    {"DnsSize", Ip4Config2DataTypeDnsServer, 0, EFI_DEVICE_ERROR, "INFO: IfInfo->Name [eth2]"},
    {"DnsServers", Ip4Config2DataTypeDnsServer, 1, EFI_DEVICE_ERROR,
     "DEBUG: IfConfigGetInterfaceInfo2(): ERROR: GetData() Ip4Config2DataTypeDnsServer failed [7]\n"},
    {"Policy", Ip4Config2DataTypePolicy, 0, EFI_DEVICE_ERROR,
     "DEBUG:  IfConfigGetInterfaceInfo2(): ERROR: GetData() Ip4Config2DataTypePolicy failed [7]\n"},
};

class DiscoveryFailureTest : public test::NetMachine, public ::testing::WithParamInterface<HandleFailure> {};

TEST_P(DiscoveryFailureTest, AFailureAtTheThirdHandleKeepsTheFirstTwo) {
  const HandleFailure &Case = GetParam();
  AddNic(test::Wired(u"eth0"));
  AddNic(test::Wireless(u"wlan0"));
  sim::NicOptions Third = test::Wired(u"eth2");
  Third.Static.DnsServers = {{10, 0, 0, 53}};
  // Ip4Config2DataTypeMaximum is no type to ask for; it marks the case where the adapter lacks the
  // protocol and GetData() is not reached.
  Third.ConfigProtocol = Case.Type != Ip4Config2DataTypeMaximum;
  sim::Nic &Failing = AddNic(Third);
  if (Case.Type != Ip4Config2DataTypeMaximum) Failing.FailGetData(Case.Type, Case.Status, 1, Case.Skip);

  // The status of the failing step comes back unchanged even though the list holds two usable
  // records, so a caller cannot take an error to mean an empty list.
  EXPECT_EQ(GetNetworkInterface(), Case.Status);
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_EQ(NameOf(Block(0)), u"eth0");
  EXPECT_EQ(NameOf(Block(1)), u"wlan0");
  EXPECT_TRUE(Logged(Case.Line));
  EXPECT_TRUE(Logged("Free: IfConfigGetInterfaceInfo2() HandleBuffer "));
  // What the failing handle had obtained is freed: the fixture finds nothing left after the
  // list is released.
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Steps, DiscoveryFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<HandleFailure> &Info) {
                           return std::string(Info.param.Name);
                         });

TEST_F(InterfaceDiscoveryTest, WithoutInterfacesTheListIsEmptyAndTheStatusTheFirmwares) {
  EXPECT_EQ(GetNetworkInterface(), EFI_NOT_FOUND);
  // The head exists even after a failed discovery and has to be released like a filled list.
  ASSERT_NE(PrivateIfConfig, nullptr);
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(Logged("DEBUG: IfConfigGetInterfaceInfo2(): ERROR: LocateHandleBuffer() failed with status [14]\n"));
  EXPECT_FALSE(Logged("without an IPv4 stack")) << "no card at all";
}

TEST_F(InterfaceDiscoveryTest, CardsWithoutAnIpv4StackAreCountedInTheLog) {
  sim::NicOptions NoStack = test::Wired(u"eth0");
  NoStack.Ip4Stack = false;
  AddNic(NoStack);
  NoStack.Name = u"eth1";
  AddNic(NoStack);
  // Has neither a stack nor the simple network protocol, so the log counts 2 of the 3 cards.
  sim::NicOptions NoSnp = NoStack;  // a card the log cannot see either
  NoSnp.SimpleNetwork = false;
  AddNic(NoSnp);
  size_t Live = Machine.Memory().Live().size();

  EXPECT_EQ(GetNetworkInterface(), EFI_NOT_FOUND);
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(
      Logged("DEBUG: IfConfigGetInterfaceInfo2(): ERROR: LocateHandleBuffer() failed with status [14]\n"
             "DEBUG: IfConfigGetInterfaceInfo2(): ERROR: [2] network card(s) without an IPv4 stack\n"));
  EXPECT_EQ(Machine.Memory().Live().size(), Live + 1) << "only the list's head: the count allocates nothing";
}

TEST_F(InterfaceDiscoveryTest, WithOneCardOnItsStackTheOthersAreNotCounted) {
  sim::NicOptions NoStack = test::Wired(u"eth0");
  NoStack.Ip4Stack = false;
  AddNic(NoStack);
  AddNic(test::Wired(u"eth1"));
  ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(NameOf(Block(0)), u"eth1");
  // The lookup succeeds with eth1, and the count belongs to the failed lookup.
  EXPECT_FALSE(Logged("without an IPv4 stack"));
}

TEST_F(InterfaceDiscoveryTest, NoMemoryAnywhereInTheDiscoveryLeavesNothingBehind) {
  AddNic(test::Wired(u"eth0"));
  sim::NicOptions WithDns = test::Wireless(u"wlan0");
  WithDns.Static.DnsServers = {{10, 0, 0, 53}};
  AddNic(WithDns);
  gDebugMode = FALSE;  // the log's own allocations would be counted too
  size_t Live = Machine.Memory().Live().size();
  // Fails the first allocation, then the second and so on, one per round. The loop ends with the
  // first round in which the discovery finishes before its turn to fail comes, recognised by an
  // unchanged FailedCount().
  for (uint64_t Failing = 1;; Failing++) {
    SCOPED_TRACE("allocation " + std::to_string(Failing));
    uint64_t FailedBefore = Machine.Memory().FailedCount();
    Machine.Memory().FailNthAllocation(Failing);
    EFI_STATUS Status = GetNetworkInterface();
    // Cleared before the checks, so that a failure still waiting cannot hit a later allocation.
    Machine.Memory().FailNthAllocation(0);
    if (Machine.Memory().FailedCount() == FailedBefore) {
      EXPECT_EQ(Status, EFI_SUCCESS);
      EXPECT_EQ(Records().size(), 2u);
      // A loose lower bound: ending at 6 would mean that allocations 1 to 5 had each been failed
      // once.
      EXPECT_GT(Failing, 5u) << "the head, two records, two blocks, two information buffers and the handles";
      break;
    }
    EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
    // One complete record at most, since a failure while the second interface is read must not
    // leave a half-built record in the list.
    EXPECT_LT(Records().size(), 2u);
    // Released in each round, so that the next one starts without a list and from the same number
    // of live allocations.
    ReleaseList();
    EXPECT_EQ(Machine.Memory().Live().size(), Live);
  }
}

TEST_F(InterfaceDiscoveryTest, TheResetPutsEveryListedInterfaceBackOnStatic) {
  sim::NicOptions OnDhcp = test::Wired(u"eth0");
  OnDhcp.Policy = Ip4Config2PolicyDhcp;
  sim::Nic &Eth = AddNic(OnDhcp);
  sim::NicOptions Failing = test::Wireless(u"wlan0");
  Failing.Policy = Ip4Config2PolicyDhcp;
  sim::Nic &Wlan = AddNic(Failing);
  ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
  // eth0 comes first in the list, so its failure happens before wlan0's turn and would show a walk
  // that stops early.
  Eth.FailSetData(Ip4Config2DataTypePolicy, EFI_DEVICE_ERROR);

  PrivateIfConfigResetAll();
  EXPECT_EQ(Eth.Policy(), Ip4Config2PolicyDhcp);
  EXPECT_EQ(Wlan.Policy(), Ip4Config2PolicyStatic) << "a failure does not stop the others";
  EXPECT_TRUE(Logged("DEBUG: PrivateIfConfigResetAll(): ERROR: SetData() EFI_IP4_CONFIG2_POLICY failed [7]\n"));
  // The reset changes policies and keeps the records.
  EXPECT_EQ(Records().size(), 2u);
}

TEST_F(InterfaceDiscoveryTest, ResetAndCleanupWithoutAListDoNothing) {
  PrivateIfConfigResetAll();
  PrivateIfConfigCleanup(NULL);
  EXPECT_TRUE(Logged("DEBUG: PrivateIfConfigCleanup(): ERROR: Bad paramaters\n"));
  // No adapter has been added yet, so this leaves a head without records.
  ASSERT_EQ(GetNetworkInterface(), EFI_NOT_FOUND);
  ASSERT_NE(PrivateIfConfig, nullptr);
  IFCONFIG_PRIVATE_DATA2 *Head = PrivateIfConfig;

  // An empty list: the walk must not take the head for a record. Its block is a decoy that
  // names an interface the list does not hold.
  sim::NicOptions OnDhcp = test::Wired(u"eth0");
  OnDhcp.Policy = Ip4Config2PolicyDhcp;
  // Added after the discovery, so the list does not know it.
  sim::Nic &Unlisted = AddNic(OnDhcp);
  IFCONFIG_INTERFACE_BLOCK Decoy = {};
  Decoy.Ip4Config2 = Unlisted.Config();
  // A walk that mistook the head for a record would set the policy through this block and leave an
  // entry in the adapter's PolicyHistory().
  Head->IfCB = &Decoy;
  size_t LogBefore = Log().size();

  PrivateIfConfigResetAll();

  // Decoy is a local variable, while the head lives until TearDown() releases it, so the pointer
  // has to go before the test ends.
  Head->IfCB = NULL;
  EXPECT_TRUE(Unlisted.PolicyHistory().empty()) << "no interface was touched";
  EXPECT_EQ(Unlisted.Policy(), Ip4Config2PolicyDhcp);
  EXPECT_EQ(PrivateIfConfig, Head) << "the list stays, for its owner to release";
  EXPECT_TRUE(Records().empty());
  // Compared whole from LogBefore on, so that a line about an interface would fail the test as
  // well.
  EXPECT_EQ(Log().substr(LogBefore), "DEBUG: PrivateIfConfigResetAll()\n");
}

}  // namespace
