// IPv4 configuration II of the simulated NICs: the size protocol of GetData, the policies and
// DHCP over virtual time, the manual configuration, faults and notifications.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "NicFixture.h"

namespace {

using sim::Ipv4;
using sim::NicMedia;
using sim::NicOptions;

// Turns the protocol's address into the simulator's type, so that the tests can compare the two.
sim::Ipv4 Address(const EFI_IPv4_ADDRESS &A) { return {A.Addr[0], A.Addr[1], A.Addr[2], A.Addr[3]}; }

// Reads packed addresses of four bytes each, so 8 bytes give two. The copy relies on Ipv4 being
// just those four bytes; a remainder shorter than an address is dropped, and empty data gives an
// empty list.
std::vector<Ipv4> Addresses(const std::vector<uint8_t> &Data) {
  std::vector<Ipv4> List(Data.size() / 4);
  std::memcpy(List.data(), Data.data(), List.size() * 4);
  return List;
}

// Address, mask, gateway and DNS servers, in that order. An interface set up this way starts with
// two routes: one to its own subnet and one through the gateway.
NicOptions WithStaticAddress() {
  NicOptions Options;
  Options.Static = {{10, 0, 0, 5}, {255, 255, 255, 0}, {10, 0, 0, 1}, {{10, 0, 0, 53}, {10, 0, 0, 54}}};
  return Options;
}

TEST_F(NicTest, InterfaceInfoFollowsTheSizeProtocolWithTheRoutesInTheSameBuffer) {
  sim::Nic &Bare = sim::AddNic(M);
  UINTN Size = 0;
  EXPECT_EQ(Bare.Config()->GetData(Bare.Config(), Ip4Config2DataTypeInterfaceInfo, &Size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO));
  // Still too small, but no longer zero: a size that promises a buffer makes the null pointer an
  // invalid parameter rather than a question about the size.
  Size = 8;
  EXPECT_EQ(Bare.Config()->GetData(Bare.Config(), Ip4Config2DataTypeInterfaceInfo, &Size, nullptr),
            EFI_INVALID_PARAMETER);
  std::vector<uint8_t> Data = Read(Bare, Ip4Config2DataTypeInterfaceInfo);
  const EFI_IP4_CONFIG2_INTERFACE_INFO &I = Info(Data);
  EXPECT_EQ(std::u16string(I.Name), u"eth0");
  EXPECT_EQ(I.IfType, sim::kIfTypeEthernet);
  EXPECT_EQ(I.HwAddressSize, 6u);
  EXPECT_EQ(std::vector<uint8_t>(I.HwAddress.Addr, I.HwAddress.Addr + 6),
            (std::vector<uint8_t>{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}));
  EXPECT_EQ(Address(I.StationAddress), kNoAddress);
  EXPECT_EQ(I.RouteTableSize, 0u);
  EXPECT_EQ(I.RouteTable, nullptr);

  sim::Nic &Configured = sim::AddNic(M, WithStaticAddress());
  // Larger than needed and filled with a pattern, so the values checked below must have been
  // written by the call.
  std::vector<uint8_t> Big(400, 0xEE);
  Size = Big.size();
  ASSERT_EQ(Configured.Config()->GetData(Configured.Config(), Ip4Config2DataTypeInterfaceInfo, &Size, Big.data()),
            EFI_SUCCESS);
  EXPECT_EQ(Size, sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) + 2 * sizeof(EFI_IP4_ROUTE_TABLE)) << "the size it took";
  const EFI_IP4_CONFIG2_INTERFACE_INFO &C = Info(Big);
  EXPECT_EQ(Address(C.StationAddress), (Ipv4{10, 0, 0, 5}));
  EXPECT_EQ(Address(C.SubnetMask), (Ipv4{255, 255, 255, 0}));
  ASSERT_EQ(C.RouteTableSize, 2u);
  // The route pointer leads into the caller's own buffer, right behind the structure. It is good
  // only while that buffer stays in place: after a resize or a copy, the data has to be read
  // again.
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(C.RouteTable), Big.data() + sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO));
  EXPECT_EQ(Address(C.RouteTable[0].Destination), (Ipv4{10, 0, 0, 0}));
  EXPECT_EQ(Address(C.RouteTable[0].GatewayAddress), kNoAddress);
  EXPECT_EQ(Address(C.RouteTable[1].Destination), kNoAddress) << "the default route";
  EXPECT_EQ(Address(C.RouteTable[1].GatewayAddress), (Ipv4{10, 0, 0, 1}));
}

TEST_F(NicTest, PolicyAndDnsServers) {
  sim::Nic &Bare = sim::AddNic(M);
  sim::Nic &Configured = sim::AddNic(M, WithStaticAddress());
  // The policy is a four-byte little-endian enum; static is 0 and DHCP is 1.
  EXPECT_EQ(Read(Bare, Ip4Config2DataTypePolicy), (std::vector<uint8_t>{0, 0, 0, 0}));

  UINT32 Spare = 0;
  UINTN Size = sizeof(Spare);
  // There is room for one address here, so the answer is about missing data and not about the
  // size. It also sets Size to zero, which the size query after it starts from.
  EXPECT_EQ(Bare.Config()->GetData(Bare.Config(), Ip4Config2DataTypeDnsServer, &Size, &Spare), EFI_NOT_FOUND);
  EXPECT_EQ(Size, 0u);
  EXPECT_EQ(Configured.Config()->GetData(Configured.Config(), Ip4Config2DataTypeDnsServer, &Size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  // Two servers of four bytes each.
  EXPECT_EQ(Size, 8u);
  EXPECT_EQ(Addresses(Read(Configured, Ip4Config2DataTypeDnsServer)),
            (std::vector<Ipv4>{{10, 0, 0, 53}, {10, 0, 0, 54}}));

  ASSERT_EQ(SetPolicy(Bare, Ip4Config2PolicyDhcp), EFI_SUCCESS);
  EXPECT_EQ(Read(Bare, Ip4Config2DataTypePolicy), (std::vector<uint8_t>{1, 0, 0, 0}));
  // The default server takes three seconds to give a lease.
  WaitSeconds(3);
  EXPECT_EQ(Addresses(Read(Bare, Ip4Config2DataTypeDnsServer)), (std::vector<Ipv4>{{192, 168, 1, 1}})) << "the lease's";
}

TEST_F(NicTest, TheLeaseComesItsDelayAfterDhcpStartsAndGrowsTheInterfaceInfo) {
  NicOptions Options;
  Options.Dhcp.Delay = sim::Seconds(3);
  sim::Nic &N = sim::AddNic(M, Options);
  // Lets time pass before DHCP starts, to show that the delay counts from the policy change and
  // not from power-on: the lease is due at 10 + 3 = 13 seconds.
  WaitSeconds(10);
  // Sized for an interface without routes. The lease brings two, so this buffer becomes too small
  // at the moment the address arrives.
  std::vector<uint8_t> Buffer = Read(N, Ip4Config2DataTypeInterfaceInfo);
  ASSERT_EQ(SetPolicy(N, Ip4Config2PolicyDhcp), EFI_SUCCESS);
  EXPECT_TRUE(N.DhcpRunning());

  // Polls a second apart into the buffer from before, as the application's wait does.
  std::vector<uint64_t> SeenAt;
  // Polls at 10, 11, 12 and 13 seconds and stops once an address is seen; the limit of five ends
  // the loop if the lease never comes.
  for (int Poll = 0; Poll < 5 && SeenAt.empty(); Poll++) {
    UINTN Size = Buffer.size();
    EFI_STATUS Status = N.Config()->GetData(N.Config(), Ip4Config2DataTypeInterfaceInfo, &Size, Buffer.data());
    // Until the lease arrives the old buffer fits and this branch is skipped. At 13 seconds the
    // call only reports the larger size, so the read has to be repeated before the address can be
    // looked at.
    if (Status == EFI_BUFFER_TOO_SMALL) {
      EXPECT_EQ(Size, sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) + 2 * sizeof(EFI_IP4_ROUTE_TABLE));
      Buffer.resize(Size);
      ASSERT_EQ(N.Config()->GetData(N.Config(), Ip4Config2DataTypeInterfaceInfo, &Size, Buffer.data()), EFI_SUCCESS);
    }
    if (Address(Info(Buffer).StationAddress) != kNoAddress) SeenAt.push_back(M.Now());
    WaitSeconds(1);
  }
  ASSERT_EQ(SeenAt.size(), 1u);
  EXPECT_EQ(SeenAt[0], sim::Seconds(13));
  EXPECT_EQ(Address(Info(Buffer).StationAddress), kLeased);
  EXPECT_FALSE(N.DhcpRunning());
  EXPECT_EQ(N.PolicyHistory(), std::vector<EFI_IP4_CONFIG2_POLICY>{Ip4Config2PolicyDhcp});
}

// Whether DHCP gets a lease, by the link and the server.
struct DhcpCase {
  // Also becomes the test's name, so it must differ between cases even after other characters are
  // replaced.
  const char *What;
  NicMedia Media;
  bool Server;
  bool Leased;
};

class DhcpOutcomeTest : public NicTest, public ::testing::WithParamInterface<DhcpCase> {};

TEST_P(DhcpOutcomeTest, LeaseOnlyWithALinkAndAServer) {
  NicOptions Options;
  Options.Media = GetParam().Media;
  // The link stays as the case says; only the server is taken away.
  if (!GetParam().Server) Options.Dhcp = sim::kNoDhcpServer;
  sim::Nic &N = sim::AddNic(M, Options);
  ASSERT_EQ(SetPolicy(N, Ip4Config2PolicyDhcp), EFI_SUCCESS);
  WaitSeconds(60);
  EXPECT_EQ(Polled(N), GetParam().Leased ? kLeased : kNoAddress);
  // An attempt without a lease does not give up: it is still running after a minute.
  EXPECT_EQ(N.DhcpRunning(), !GetParam().Leased);
}

// Only an absent link holds DHCP back. With media that is not ready, or whose detection fails, the
// lease still comes.
INSTANTIATE_TEST_SUITE_P(Links, DhcpOutcomeTest,
                         ::testing::Values(DhcpCase{"present", NicMedia::Present, true, true},
                                           DhcpCase{"not ready", NicMedia::NotReady, true, true},
                                           DhcpCase{"detection error", NicMedia::DetectionError, true, true},
                                           DhcpCase{"absent", NicMedia::Absent, true, false},
                                           DhcpCase{"no server", NicMedia::Present, false, false}),
                         [](const auto &Info) {
                           std::string Name = Info.param.What;
                           // gtest allows only letters, digits and underscores here, so "not
                           // ready" becomes "not_ready". The cast is needed because isalnum is
                           // undefined for negative char values.
                           for (char &C : Name) C = std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
                           return Name;
                         });

TEST_F(NicTest, DhcpWaitsForTheLinkAndStopsWhenItGoes) {
  NicOptions Unplugged;
  Unplugged.Media = NicMedia::Absent;
  sim::Nic &Late = sim::AddNic(M, Unplugged);
  sim::Nic &Pulled = sim::AddNic(M);
  ASSERT_EQ(SetPolicy(Late, Ip4Config2PolicyDhcp), EFI_SUCCESS);
  ASSERT_EQ(SetPolicy(Pulled, Ip4Config2PolicyDhcp), EFI_SUCCESS);
  // Two seconds before the lease would be due, so DHCP is cut off while in progress.
  M.At(sim::Seconds(1), [&] { Pulled.SetMedia(NicMedia::Absent); });
  M.At(sim::Seconds(10), [&] { Late.SetMedia(NicMedia::Present); });
  // Both actions have run by now. The late link came up at 10 seconds, so its lease is due at 13:
  // nothing yet at 12, and an address one second later.
  WaitSeconds(12);
  EXPECT_EQ(Polled(Late), kNoAddress);
  EXPECT_EQ(Polled(Pulled), kNoAddress);
  WaitSeconds(1);
  EXPECT_EQ(Polled(Late), kLeased) << "three seconds after the link came up";
  EXPECT_EQ(Polled(Pulled), kNoAddress);
}

TEST_F(NicTest, StaticTakesTheAddressAwayAndStopsDhcp) {
  sim::Nic &N = sim::AddNic(M, WithStaticAddress());
  // Setting the current policy again keeps the address but is still recorded, which is why the
  // history at the end starts with a static entry.
  ASSERT_EQ(SetPolicy(N, Ip4Config2PolicyStatic), EFI_SUCCESS);
  EXPECT_EQ(Polled(N), (Ipv4{10, 0, 0, 5})) << "the policy in force: nothing changes";

  ASSERT_EQ(SetPolicy(N, Ip4Config2PolicyDhcp), EFI_SUCCESS);
  EXPECT_EQ(Polled(N), kNoAddress) << "the manual address is dropped";
  WaitSeconds(3);
  EXPECT_EQ(Polled(N), kLeased);
  ASSERT_EQ(SetPolicy(N, Ip4Config2PolicyStatic), EFI_SUCCESS);
  EXPECT_EQ(Polled(N), kNoAddress);
  // The routes and DNS servers that came with the lease go together with the address.
  EXPECT_EQ(N.RouteCount(), 0u);
  UINTN Size = 0;
  EXPECT_EQ(N.Config()->GetData(N.Config(), Ip4Config2DataTypeDnsServer, &Size, nullptr), EFI_NOT_FOUND);

  ASSERT_EQ(SetPolicy(N, Ip4Config2PolicyDhcp), EFI_SUCCESS);
  // One second into the three that the lease takes. The ten seconds after the switch back would
  // show a lease that was still on its way.
  WaitSeconds(1);
  ASSERT_EQ(SetPolicy(N, Ip4Config2PolicyStatic), EFI_SUCCESS);
  WaitSeconds(10);
  EXPECT_EQ(Polled(N), kNoAddress) << "the DHCP in progress was stopped";
  EXPECT_FALSE(N.DhcpRunning());
  EXPECT_EQ(N.PolicyHistory(),
            (std::vector<EFI_IP4_CONFIG2_POLICY>{Ip4Config2PolicyStatic, Ip4Config2PolicyDhcp, Ip4Config2PolicyStatic,
                                                 Ip4Config2PolicyDhcp, Ip4Config2PolicyStatic}));
}

TEST_F(NicTest, AnInterfaceOnDhcpAtPowerOnHasItsLeaseAlready) {
  NicOptions Options;
  Options.Policy = Ip4Config2PolicyDhcp;
  // With no delay the lease is there at the first look, without any time passing.
  Options.Dhcp.Delay = 0;
  sim::Nic &N = sim::AddNic(M, Options);
  EXPECT_EQ(Polled(N), kLeased);
  EXPECT_EQ(Read(N, Ip4Config2DataTypePolicy), (std::vector<uint8_t>{1, 0, 0, 0}));
  // The history holds the policies set through the protocol, not the one the interface starts
  // with.
  EXPECT_TRUE(N.PolicyHistory().empty());
}

TEST_F(NicTest, RoutesAddedWhileTheApplicationWaitsGrowTheSizeNeeded) {
  sim::Nic &N = sim::AddNic(M, WithStaticAddress());
  std::vector<uint8_t> Buffer = Read(N, Ip4Config2DataTypeInterfaceInfo);
  // Relative to now, while At itself takes a point on the virtual clock. The first poll comes one
  // second before the routes are added, the second when they are due.
  M.At(M.Now() + sim::Seconds(2), [&N] { N.AddRoutes(3); });
  WaitSeconds(1);
  UINTN Size = Buffer.size();
  // Succeeds with the buffer exactly full, so Size still equals the buffer's size when the next
  // call uses it.
  EXPECT_EQ(N.Config()->GetData(N.Config(), Ip4Config2DataTypeInterfaceInfo, &Size, Buffer.data()), EFI_SUCCESS);
  WaitSeconds(1);
  EXPECT_EQ(N.Config()->GetData(N.Config(), Ip4Config2DataTypeInterfaceInfo, &Size, Buffer.data()),
            EFI_BUFFER_TOO_SMALL);
  // The two routes of the static setup and the three added ones.
  EXPECT_EQ(Size, sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) + 5 * sizeof(EFI_IP4_ROUTE_TABLE));
  std::vector<uint8_t> Grown = Read(N, Ip4Config2DataTypeInterfaceInfo);
  const EFI_IP4_CONFIG2_INTERFACE_INFO &I = Info(Grown);
  ASSERT_EQ(I.RouteTableSize, 5u);
  // Index 4 is the last of the three added routes; they come after the two that were there.
  EXPECT_EQ(Address(I.RouteTable[4].Destination), (Ipv4{10, 3, 0, 0}));
}

TEST_F(NicTest, TheManualConfigurationIsSetUnderTheStaticPolicyOnly) {
  sim::Nic &N = sim::AddNic(M);
  // Address and mask are packed into eight bytes, the form in which they are read back below.
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual = {{{172, 16, 0, 9}}, {{255, 255, 0, 0}}};
  ASSERT_EQ(N.Config()->SetData(N.Config(), Ip4Config2DataTypeManualAddress, sizeof(Manual), &Manual), EFI_SUCCESS);
  EXPECT_EQ(Polled(N), (Ipv4{172, 16, 0, 9}));
  std::vector<uint8_t> Got = Read(N, Ip4Config2DataTypeManualAddress);
  EXPECT_EQ(Got, (std::vector<uint8_t>{172, 16, 0, 9, 255, 255, 0, 0}));
  Ipv4 Dns[] = {{172, 16, 0, 1}};
  ASSERT_EQ(N.Config()->SetData(N.Config(), Ip4Config2DataTypeDnsServer, sizeof(Dns), Dns), EFI_SUCCESS);
  EXPECT_EQ(Addresses(Read(N, Ip4Config2DataTypeDnsServer)), (std::vector<Ipv4>{{172, 16, 0, 1}}));

  // For the manual address, no data and a size of zero clear the setting. The policy does not take
  // such a call, as the rejection cases show.
  ASSERT_EQ(N.Config()->SetData(N.Config(), Ip4Config2DataTypeManualAddress, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Polled(N), kNoAddress);
  ASSERT_EQ(SetPolicy(N, Ip4Config2PolicyDhcp), EFI_SUCCESS);
  EXPECT_EQ(N.Config()->SetData(N.Config(), Ip4Config2DataTypeManualAddress, sizeof(Manual), &Manual),
            EFI_WRITE_PROTECTED);
  // The DNS array serves only as four well-formed bytes for a gateway, so it is the DHCP policy
  // that gets the call refused and not its size.
  EXPECT_EQ(N.Config()->SetData(N.Config(), Ip4Config2DataTypeGateway, sizeof(Dns), Dns), EFI_WRITE_PROTECTED);
}

// One call that SetData must refuse, and the status it must give.
struct Rejection {
  const char *What;
  EFI_IP4_CONFIG2_DATA_TYPE Type;
  std::vector<uint8_t> Data;  // empty: NULL
  // Kept apart from Data so that a case can claim bytes while passing a null pointer.
  UINTN Size;
  EFI_STATUS Status;
};

TEST_F(NicTest, SetDataRejectsWhatTheProtocolDoesNotTakeAndRecordsEveryCall) {
  // A policy takes exactly 4 bytes, a manual address 8 and gateways a multiple of 4. Wrong lengths
  // give a bad buffer size, while a right length with a value that does not exist gives an invalid
  // parameter.
  const std::vector<Rejection> Cases = {
      {"policy of 3 bytes", Ip4Config2DataTypePolicy, {1, 0, 0}, 3, EFI_BAD_BUFFER_SIZE},
      {"no such policy", Ip4Config2DataTypePolicy, {2, 0, 0, 0}, 4, EFI_INVALID_PARAMETER},
      {"no policy", Ip4Config2DataTypePolicy, {}, 0, EFI_INVALID_PARAMETER},
      {"a size without data", Ip4Config2DataTypeDnsServer, {}, 4, EFI_INVALID_PARAMETER},
      {"interface info", Ip4Config2DataTypeInterfaceInfo, std::vector<uint8_t>(128), 128, EFI_WRITE_PROTECTED},
      {"no such type", Ip4Config2DataTypeMaximum, {0, 0, 0, 0}, 4, EFI_UNSUPPORTED},
      {"manual address of 4 bytes", Ip4Config2DataTypeManualAddress, {10, 0, 0, 1}, 4, EFI_BAD_BUFFER_SIZE},
      {"gateway of 6 bytes", Ip4Config2DataTypeGateway, {10, 0, 0, 1, 0, 0}, 6, EFI_BAD_BUFFER_SIZE},
  };
  sim::Nic &N = sim::AddNic(M);
  for (const Rejection &Case : Cases) {
    // SetData takes a pointer to non-const data, so each case is copied first.
    std::vector<uint8_t> Data = Case.Data;
    EXPECT_EQ(N.Config()->SetData(N.Config(), Case.Type, Case.Size, Data.empty() ? nullptr : Data.data()), Case.Status)
        << Case.What;
  }
  // Refused calls are recorded as well, with their data and the status they got, but they leave
  // the policy and its history alone.
  ASSERT_EQ(N.SetDataCalls().size(), Cases.size());
  const sim::NicSetDataCall &First = N.SetDataCalls()[0];
  EXPECT_EQ(First.Type, Ip4Config2DataTypePolicy);
  EXPECT_EQ(First.DataSize, 3u);
  EXPECT_EQ(First.Data, (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(First.Status, EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(N.Policy(), Ip4Config2PolicyStatic);
  EXPECT_TRUE(N.PolicyHistory().empty());
  UINTN Size = 4;
  UINT32 Data = 0;
  // The same unknown type is unsupported when set but not found when read.
  EXPECT_EQ(N.Config()->GetData(N.Config(), Ip4Config2DataTypeMaximum, &Size, &Data), EFI_NOT_FOUND);
}

TEST_F(NicTest, FaultsAnswerTheirStatusForTheCallsChosen) {
  sim::Nic &N = sim::AddNic(M);
  // Lets one call pass, fails the next one and then stops: the size query works, the read after it
  // fails, and the repeated read succeeds.
  N.FailGetData(Ip4Config2DataTypeInterfaceInfo, EFI_DEVICE_ERROR, 1, 1);
  UINTN Size = 0;
  EXPECT_EQ(N.Config()->GetData(N.Config(), Ip4Config2DataTypeInterfaceInfo, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<uint8_t> Data(Size);
  EXPECT_EQ(N.Config()->GetData(N.Config(), Ip4Config2DataTypeInterfaceInfo, &Size, Data.data()), EFI_DEVICE_ERROR);
  EXPECT_EQ(N.Config()->GetData(N.Config(), Ip4Config2DataTypeInterfaceInfo, &Size, Data.data()), EFI_SUCCESS);
  // The failed call counts too.
  EXPECT_EQ(N.GetDataCalls(Ip4Config2DataTypeInterfaceInfo), 3u);

  N.FailSetData(Ip4Config2DataTypePolicy, EFI_ACCESS_DENIED, sim::kEveryCall);
  for (int Call = 0; Call < 3; Call++) EXPECT_EQ(SetPolicy(N, Ip4Config2PolicyDhcp), EFI_ACCESS_DENIED);
  // A call answered by a fault has no effect on the interface, though it is still recorded.
  EXPECT_EQ(N.Policy(), Ip4Config2PolicyStatic);
  EXPECT_EQ(N.SetDataCalls().size(), 3u);
  // A count of zero calls lifts the fault set above.
  N.FailSetData(Ip4Config2DataTypePolicy, EFI_SUCCESS, 0);
  EXPECT_EQ(SetPolicy(N, Ip4Config2PolicyDhcp), EFI_SUCCESS);
}

TEST_F(NicTest, RegisteredEventsAreSignalledWhenTheirDataChanges) {
  sim::Nic &N = sim::AddNic(M);
  EFI_EVENT Info = nullptr, Policy = nullptr;
  // A plain event without a notify function: CheckEvent can poll it, and a successful check clears
  // the signal.
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Info), EFI_SUCCESS);
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Policy), EFI_SUCCESS);
  ASSERT_EQ(N.Config()->RegisterDataNotify(N.Config(), Ip4Config2DataTypeInterfaceInfo, Info), EFI_SUCCESS);
  ASSERT_EQ(N.Config()->RegisterDataNotify(N.Config(), Ip4Config2DataTypePolicy, Policy), EFI_SUCCESS);
  // The same event cannot be registered twice for the same data type.
  EXPECT_EQ(N.Config()->RegisterDataNotify(N.Config(), Ip4Config2DataTypePolicy, Policy), EFI_ACCESS_DENIED);

  ASSERT_EQ(SetPolicy(N, Ip4Config2PolicyDhcp), EFI_SUCCESS);
  // This check clears the event, so the later not-ready answer shows that the arriving lease does
  // not signal a policy change.
  EXPECT_EQ(Bs->CheckEvent(Policy), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Info), EFI_NOT_READY) << "no address yet";
  WaitSeconds(3);
  EXPECT_EQ(Bs->CheckEvent(Info), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Policy), EFI_NOT_READY);

  EXPECT_EQ(N.Config()->UnregisterDataNotify(N.Config(), Ip4Config2DataTypePolicy, Policy), EFI_SUCCESS);
  EXPECT_EQ(N.Config()->UnregisterDataNotify(N.Config(), Ip4Config2DataTypePolicy, Policy), EFI_NOT_FOUND);
  // The policy does change here, and the event was already clear, so it stays silent only because
  // it is no longer registered.
  ASSERT_EQ(SetPolicy(N, Ip4Config2PolicyStatic), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Policy), EFI_NOT_READY);
}

}  // namespace
