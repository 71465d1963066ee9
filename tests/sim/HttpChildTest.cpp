// Children of the simulated HTTP stack: made and destroyed through the NIC's service binding,
// configured and reset, the station address a request needs, the stack's own faults, and
// polling as the machine counts it.
#include <gtest/gtest.h>

#include <vector>

#include "HttpFixture.h"

namespace {

using sim::HttpExchange;

// Before Configure, Poll, Request, Response, Cancel and GetModeData answer EFI_NOT_STARTED; the
// child is therefore made through the binding directly, because the one NewChild returns takes
// requests at once.
TEST_F(HttpTest, AnUnconfiguredChildServesNothingAndConfigureChecksItsData) {
  ASSERT_EQ(Binding->CreateChild(Binding, &ChildHandle), EFI_SUCCESS);
  auto *Http = static_cast<EFI_HTTP_PROTOCOL *>(Protocol(ChildHandle, gEfiHttpProtocolGuid));
  ASSERT_NE(Http, nullptr);
  HttpTokenBox &Request = NewToken();
  EFI_HTTP_CONFIG_DATA Mode{};
  EXPECT_EQ(Http->Poll(Http), EFI_NOT_STARTED);
  EXPECT_EQ(Get(Http, Request), EFI_NOT_STARTED);
  EXPECT_EQ(Read(Http, Request, kOneMiB, true), EFI_NOT_STARTED);
  EXPECT_EQ(Http->Cancel(Http, nullptr), EFI_NOT_STARTED);
  EXPECT_EQ(Http->GetModeData(Http, &Mode), EFI_NOT_STARTED);

  // Each bad Configure spoils one field and keeps the other good: an unsupported version with a
  // node, then version 1.1 without one. Either refusal can thus only come from the field under
  // test, and both leave the child unconfigured, as the success that follows shows.
  EFI_HTTPv4_ACCESS_POINT Node{};
  EFI_HTTP_CONFIG_DATA Bad{};
  Bad.HttpVersion = HttpVersionUnsupported;
  Bad.AccessPoint.IPv4Node = &Node;
  EXPECT_EQ(Http->Configure(Http, &Bad), EFI_INVALID_PARAMETER);
  Bad.HttpVersion = HttpVersion11;
  Bad.AccessPoint.IPv4Node = nullptr;
  EXPECT_EQ(Http->Configure(Http, &Bad), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Configure(Http), EFI_SUCCESS);
  EXPECT_EQ(Configure(Http), EFI_ALREADY_STARTED);

  // The caller owns the access point node, so Mode must point at one before the call. GetModeData
  // fills that node and leaves the pointer as it was.
  EFI_HTTPv4_ACCESS_POINT Got{};
  Mode.AccessPoint.IPv4Node = &Got;
  ASSERT_EQ(Http->GetModeData(Http, &Mode), EFI_SUCCESS);
  EXPECT_EQ(Mode.HttpVersion, HttpVersion11);
  EXPECT_EQ(Mode.TimeOutMillisec, 5000u);
  EXPECT_EQ(Mode.AccessPoint.IPv4Node, &Got);
  EXPECT_TRUE(Got.UseDefaultAddress);

  // Reset with a request on its way: the token is aborted and the child unconfigured.
  HttpExchange Unanswered;
  // Without a delay the request never completes by itself, so Done can only become true through
  // the reset below.
  Unanswered.RequestDelay = std::nullopt;
  Server.Script(Unanswered);
  ASSERT_EQ(Get(Http, Request), EFI_SUCCESS);
  EXPECT_EQ(Http->Configure(Http, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Request.Done);
  EXPECT_EQ(Request.Token.Status, EFI_ABORTED);
  EXPECT_EQ(Http->Poll(Http), EFI_NOT_STARTED);

  // Refused calls are recorded as well as those that took effect: two bad configurations, the good
  // one, the repeat while configured, and the reset with a null pointer make five statuses.
  std::vector<EFI_STATUS> Statuses;
  for (const sim::HttpConfigureRecord &R : Server.Configures()) Statuses.push_back(R.Status);
  EXPECT_EQ(Statuses, (std::vector<EFI_STATUS>{EFI_INVALID_PARAMETER, EFI_INVALID_PARAMETER, EFI_SUCCESS,
                                               EFI_ALREADY_STARTED, EFI_SUCCESS}));
  // Index 2 is the third call, the only one that configured the child.
  const sim::HttpConfigureRecord &Kept = Server.Configures()[2];
  EXPECT_FALSE(Kept.Reset);
  EXPECT_EQ(Kept.Version, HttpVersion11);
  EXPECT_EQ(Kept.TimeOutMillisec, 5000u);
  EXPECT_FALSE(Kept.LocalAddressIsIPv6);
  EXPECT_TRUE(Kept.UseDefaultAddress);
  EXPECT_TRUE(Server.Configures().back().Reset);
}

TEST_F(HttpTest, ARequestNeedsTheStationAddress) {
  sim::NicOptions Late;
  Late.Name = u"eth1";
  Late.Policy = Ip4Config2PolicyDhcp;  // the lease comes 3 s after power-on
  sim::Nic &Eth1 = sim::AddNic(M, Late);
  auto *Dhcp = static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(Protocol(Eth1.Handle(), gEfiHttpServiceBindingProtocolGuid));
  // The child comes from eth1's own binding, while the fixture's Binding belongs to another NIC;
  // the refusal near the end depends on that.
  ASSERT_EQ(Dhcp->CreateChild(Dhcp, &ChildHandle), EFI_SUCCESS);
  auto *Http = static_cast<EFI_HTTP_PROTOCOL *>(Protocol(ChildHandle, gEfiHttpProtocolGuid));
  ASSERT_EQ(Configure(Http), EFI_SUCCESS);
  HttpTokenBox &Request = NewToken();

  // Configure succeeds without an address, and only the request is refused. Such a refusal leaves
  // no entry in Requests, unlike a scripted RequestStatus error, which is recorded.
  EXPECT_EQ(Get(Http, Request), EFI_NO_MAPPING);
  EXPECT_TRUE(Server.Requests().empty());
  // The lease counts from power-on and this wait from now, so 3 s is enough however much time the
  // setup took.
  WaitSeconds(3);
  EXPECT_EQ(Get(Http, Request), EFI_SUCCESS);
  // The refused call must leave the child alive, or the right binding could not destroy it on the
  // next line.
  EXPECT_EQ(Binding->DestroyChild(Binding, ChildHandle), EFI_INVALID_PARAMETER) << "a child of another NIC";
  EXPECT_EQ(Dhcp->DestroyChild(Dhcp, ChildHandle), EFI_SUCCESS);
}

TEST_F(HttpTest, DestroyChildAbortsItsTokensAndTakesItsHandle) {
  Server.AddFile(kUrl, Counting(100));
  // The first Response call has no completion time, so its token stays pending until DestroyChild
  // aborts it.
  Server.Script([] {
    HttpExchange Stalled;
    Stalled.Responses = {{sim::kWholeBuffer, std::nullopt}};
    return Stalled;
  }());
  EFI_HTTP_PROTOCOL *Http = NewChild();
  HttpTokenBox &Request = NewToken();
  HttpTokenBox &Response = NewToken();
  ASSERT_EQ(Get(Http, Request), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Http, Request.Done));
  ASSERT_EQ(Read(Http, Response, kOneMiB, true), EFI_SUCCESS);
  EXPECT_EQ(Server.LiveChildren(), 1u);

  EXPECT_EQ(Binding->DestroyChild(Binding, ChildHandle), EFI_SUCCESS);
  EXPECT_TRUE(Response.Done);
  EXPECT_EQ(Response.Token.Status, EFI_ABORTED);
  // The live count falls with the child, while the count of created children is a running total
  // and stays at 1.
  EXPECT_EQ(Server.LiveChildren(), 0u);
  EXPECT_EQ(Server.ChildrenCreated(), 1u);
  // EFI_INVALID_PARAMETER means that the handle itself is gone; a live handle that lacks the
  // protocol gives EFI_UNSUPPORTED.
  Protocol(ChildHandle, gEfiHttpProtocolGuid, EFI_INVALID_PARAMETER);
  EXPECT_EQ(Binding->DestroyChild(Binding, ChildHandle), EFI_INVALID_PARAMETER);
  // The old interface pointer can still be called here, and the simulator answers it with an error
  // and one fault. The second DestroyChild just before adds no fault, hence the count of exactly
  // 1.
  EXPECT_EQ(Http->Poll(Http), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Server.Faults().size(), 1u) << "the call on the destroyed child";
}

TEST_F(HttpTest, FaultsOfTheStackAnswerTheirStatus) {
  sim::HttpFaults Faults;
  Faults.CreateChild = EFI_OUT_OF_RESOURCES;
  Server.SetFaults(Faults);
  EXPECT_EQ(Binding->CreateChild(Binding, &ChildHandle), EFI_OUT_OF_RESOURCES);
  // A failed creation must leave the caller's handle null, or a caller might later destroy a child
  // it never got.
  EXPECT_EQ(ChildHandle, nullptr);
  EXPECT_EQ(Server.ChildrenCreated(), 0u);

  // Faults is emptied before each new one is set, so that a single fault is active at a time.
  Faults = {};
  Faults.Configure = EFI_DEVICE_ERROR;
  Server.SetFaults(Faults);
  ASSERT_EQ(Binding->CreateChild(Binding, &ChildHandle), EFI_SUCCESS);
  auto *Http = static_cast<EFI_HTTP_PROTOCOL *>(Protocol(ChildHandle, gEfiHttpProtocolGuid));
  EXPECT_EQ(Configure(Http), EFI_DEVICE_ERROR);
  // A Configure that fails leaves the child unconfigured, yet it can still be destroyed.
  EXPECT_EQ(Http->Poll(Http), EFI_NOT_STARTED);
  EXPECT_EQ(Binding->DestroyChild(Binding, ChildHandle), EFI_SUCCESS);

  Faults = {};
  Faults.ChildWithoutProtocol = true;
  Server.SetFaults(Faults);
  // ChildHandle still holds the destroyed child's handle, and CreateChild takes a non-null handle
  // as an existing one to install on.
  ChildHandle = nullptr;
  ASSERT_EQ(Binding->CreateChild(Binding, &ChildHandle), EFI_SUCCESS);
  Protocol(ChildHandle, gEfiHttpProtocolGuid, EFI_UNSUPPORTED);
  EXPECT_EQ(Binding->DestroyChild(Binding, ChildHandle), EFI_SUCCESS);
  EXPECT_EQ(Server.LiveChildren(), 0u);
}

TEST_F(HttpTest, ChildrenLeftWhenARunEndsStayCountedWithoutHandlesOrTokens) {
  Server.AddFile(kUrl, Counting(100));
  EFI_HTTP_PROTOCOL *Http = NewChild();
  HttpTokenBox &Request = NewToken();
  ASSERT_EQ(Get(Http, Request), EFI_SUCCESS);

  // The image runs while the request is pending. The end of the run takes the child's handle away
  // but not its place in the live count, which is how a leaked child shows.
  M.SetLoadOptionsText(u"return");
  ASSERT_EQ(M.BootImage(SIM_PROBE_IMAGE_PATH), sim::Outcome::Returned);
  EXPECT_EQ(Server.LiveChildren(), 1u);
  Protocol(ChildHandle, gEfiHttpProtocolGuid, EFI_INVALID_PARAMETER);
  // One second (1000000 µs) goes by so that a token still queued would have had time to complete.
  Bs->Stall(1000000);
  EXPECT_EQ(Http->Poll(Http), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(Request.Done) << "the token was dropped, not completed";
}

TEST_F(HttpTest, ANicWithoutTheServiceHasNoBinding) {
  sim::NicOptions Without;
  Without.HttpService = false;
  // The NIC's handle exists, so the lookup fails with EFI_UNSUPPORTED and not as an invalid
  // handle.
  Protocol(sim::AddNic(M, Without).Handle(), gEfiHttpServiceBindingProtocolGuid, EFI_UNSUPPORTED);
}

TEST_F(HttpTest, PollingWithoutEverStallingIsAWaitThatNothingEnds) {
  Server.AddFile(kUrl, Counting(100));
  EFI_HTTP_PROTOCOL *Http = NewChild();
  HttpTokenBox &Request = NewToken();
  ASSERT_EQ(Get(Http, Request), EFI_SUCCESS);
  // Poll alone does not move the clock, so the token never falls due. The loop has no exit of its
  // own: if the simulator did not throw Stuck, the test would hang here.
  EXPECT_THROW(for (;;) Http->Poll(Http), sim::Stuck);
  EXPECT_FALSE(Request.Done) << "its time never came";
  // The child and its pending token survive the exception, and the same request completes once
  // time passes between polls.
  EXPECT_TRUE(WaitFor(Http, Request.Done)) << "stalls move the time on";
}

}  // namespace
