// How the simulated HTTP stack fails: Response calls that fail at once in their three shapes,
// error statuses of requests and tokens, slow and stalled answers, and caller memory that is
// gone before a token completes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "HttpFixture.h"

namespace {

using sim::HttpCall;
using sim::HttpCallFailure;
using sim::HttpExchange;
using sim::HttpFailureShape;

// Buffers are filled with this value before a call, so a byte that still holds it shows that
// nothing was written there.
constexpr uint8_t kFreshPool = 0xAF;

// Scripts the first Response call of an exchange only; the request and the later calls keep their
// default behaviour.
HttpExchange FirstCall(HttpCall Call) {
  HttpExchange Exchange;
  Exchange.Responses = {Call};
  return Exchange;
}

// As the firmware's driver does with an error status: the first Response call fails with
// EFI_HTTP_ERROR, the status in the response data, the token signalled, and the answer ends.
TEST_F(HttpTest, AnErrorStatusFailsTheFirstResponseCall) {
  EFI_HTTP_PROTOCOL *Http = NewChild();
  HttpTokenBox &Request = NewToken();
  HttpTokenBox &Response = NewToken();
  // No file was added, yet the request is accepted and its token completes. The 404 comes to light
  // only in the Response call.
  ASSERT_EQ(Get(Http, Request), EFI_SUCCESS) << "a URL that is no file: 404";
  ASSERT_TRUE(WaitFor(Http, Request.Done));

  EXPECT_EQ(Read(Http, Response, kOneMiB, true), EFI_HTTP_ERROR);
  EXPECT_EQ(Response.Response.StatusCode, HTTP_STATUS_404_NOT_FOUND);
  EXPECT_TRUE(Response.Done);
  EXPECT_EQ(Response.Token.Status, EFI_HTTP_ERROR);
  EXPECT_EQ(Response.Message.Headers, nullptr);
  // The error used up the answer, so a further call is treated as if no request had been sent.
  EXPECT_EQ(Read(Http, Response, kOneMiB, false), EFI_NOT_STARTED) << "nothing more comes";
}

TEST_F(HttpTest, AFailedResponseLeavesItsShapeAndTheAnswerWhereItWas) {
  Server.AddFile(kUrl, Counting(3000));
  struct Case {
    HttpFailureShape Shape;
    std::optional<EFI_HTTP_STATUS_CODE> StatusCode;
    bool SignalToken;
  };
  // The cases vary the shape, the status and the signal together. For example, BodyLengthZeroed
  // with 500 keeps the message pointer, sets the length to 0 and completes the token with
  // EFI_DEVICE_ERROR, while MessageKept changes neither pointer nor length and leaves the token
  // unsignalled.
  for (const Case &C : {Case{HttpFailureShape::MessageKept, std::nullopt, false},
                        Case{HttpFailureShape::MessageCleared, HTTP_STATUS_404_NOT_FOUND, true},
                        Case{HttpFailureShape::BodyLengthZeroed, HTTP_STATUS_500_INTERNAL_SERVER_ERROR, true}}) {
    SCOPED_TRACE(static_cast<int>(C.Shape));
    HttpCall Failing;
    Failing.Failure = HttpCallFailure{EFI_DEVICE_ERROR, C.Shape, C.StatusCode, C.SignalToken};
    Server.Script(FirstCall(Failing));
    EFI_HTTP_PROTOCOL *Http = NewChild();
    HttpTokenBox &Request = NewToken();
    HttpTokenBox &Response = NewToken();
    ASSERT_EQ(Get(Http, Request), EFI_SUCCESS);
    ASSERT_TRUE(WaitFor(Http, Request.Done));
    // The fill is renewed in each round, because a round ends with a successful read that delivers
    // the body.
    std::memset(Buffer(), kFreshPool, kOneMiB);

    EXPECT_EQ(Read(Http, Response, kOneMiB, true), EFI_DEVICE_ERROR);
    EXPECT_EQ(Response.Token.Message, C.Shape == HttpFailureShape::MessageCleared ? nullptr : &Response.Message);
    EXPECT_EQ(Response.Message.BodyLength, C.Shape == HttpFailureShape::BodyLengthZeroed ? 0u : kOneMiB);
    // A case that names no status expects the unsupported-status value in the response data.
    EXPECT_EQ(Response.Response.StatusCode, C.StatusCode.value_or(HTTP_STATUS_UNSUPPORTED_STATUS));
    EXPECT_EQ(Response.Message.Headers, nullptr);
    EXPECT_EQ(static_cast<uint8_t *>(BodyBuffer)[0], kFreshPool) << "nothing delivered";
    EXPECT_EQ(Response.Done, C.SignalToken);
    // When the token is not signalled it stays at EFI_NOT_READY, although the call itself returned
    // the error. A caller that ignores the return value and waits for the event would wait in
    // vain.
    EXPECT_EQ(Response.Token.Status, C.SignalToken ? EFI_DEVICE_ERROR : EFI_NOT_READY);
    EXPECT_EQ(Http->Cancel(Http, &Response.Token), EFI_NOT_FOUND) << "not pending";

    // The next call starts the answer from its headers.
    ASSERT_EQ(Read(Http, Response, kOneMiB, true), EFI_SUCCESS);
    ASSERT_TRUE(WaitFor(Http, Response.Done));
    EXPECT_EQ(TakeHeaders(Response).size(), 4u);
    EXPECT_EQ(Response.Response.StatusCode, HTTP_STATUS_206_PARTIAL_CONTENT);
    // All 3000 bytes arrive, so the failed call consumed nothing of the answer.
    EXPECT_EQ(Body(Response), Counting(3000));
  }
}

TEST_F(HttpTest, ErrorStatusesOfTheRequestAndOfTheTokens) {
  Server.AddFile(kUrl, Counting(3000));
  EFI_HTTP_PROTOCOL *Http = NewChild();
  HttpTokenBox &Request = NewToken();
  HttpTokenBox &Response = NewToken();

  // The three exchanges fail at successive points: the Request call itself, then the request's
  // token, then the response's token. They share one child, which must stay usable after each.
  HttpExchange Refused;
  Refused.RequestStatus = EFI_DEVICE_ERROR;
  Server.Script(Refused);
  EXPECT_EQ(Get(Http, Request), EFI_DEVICE_ERROR);
  EXPECT_EQ(Server.Requests().size(), 1u) << "the attempt is recorded";
  EXPECT_EQ(Read(Http, Response, kOneMiB, true), EFI_NOT_STARTED) << "nothing was sent";
  // Done stays false here, so the next exchange can use the same box without clearing it.
  EXPECT_FALSE(WaitFor(Http, Request.Done, 1)) << "its token never completes";

  HttpExchange Lost;
  Lost.RequestTokenStatus = EFI_TIMEOUT;
  Server.Script(Lost);
  ASSERT_EQ(Get(Http, Request), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Http, Request.Done));
  EXPECT_EQ(Request.Token.Status, EFI_TIMEOUT);
  // A request whose token completed with an error leaves no answer to read, just like one that was
  // refused.
  EXPECT_EQ(Read(Http, Response, kOneMiB, true), EFI_NOT_STARTED);

  HttpCall Broken;
  Broken.TokenStatus = EFI_HTTP_ERROR;
  Server.Script(FirstCall(Broken));
  // Done is still true from the lost request; clearing it makes sure that only the new completion
  // counts.
  Request.Done = false;
  EXPECT_EQ(Exchange(Http, Request, Response).size(), 4u);
  EXPECT_EQ(Response.Token.Status, EFI_HTTP_ERROR);
  // TokenStatus changes only the status reported: headers and body are written as on success, in
  // contrast to a call that fails at once.
  EXPECT_EQ(Body(Response), Counting(3000)) << "delivered all the same";
}

TEST_F(HttpTest, ASlowAnswerComesAtItsTimeAndAStalledOneWhenCancelled) {
  Server.AddFile(kUrl, Counting(3000));
  HttpExchange SlowRequest;
  SlowRequest.RequestDelay = sim::Seconds(3);
  // Scripts queue up and each request takes the next one, so their order here must match the three
  // exchanges below.
  Server.Script(SlowRequest);
  Server.Script(FirstCall({sim::kWholeBuffer, sim::Seconds(11)}));
  Server.Script(FirstCall({sim::kWholeBuffer, std::nullopt}));
  EFI_HTTP_PROTOCOL *Http = NewChild();
  HttpTokenBox &Request = NewToken();
  HttpTokenBox &Response = NewToken();

  // A Response call while the request is on its way completes after it.
  uint64_t Sent = M.Now();
  ASSERT_EQ(Get(Http, Request), EFI_SUCCESS);
  // The stack accepts this call before the request has completed, but must not let it overtake:
  // the response is done no earlier than 3 s after sending, and the request's token is done by
  // then.
  ASSERT_EQ(Read(Http, Response, kOneMiB, true), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Http, Response.Done));
  EXPECT_TRUE(Request.Done);
  EXPECT_GE(M.Now(), Sent + sim::Seconds(3));
  TakeHeaders(Response);

  Request.Done = false;
  ASSERT_EQ(Get(Http, Request), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Http, Request.Done));
  // The 11 s count from the Response call, so the time is taken after the request has completed.
  uint64_t Called = M.Now();
  ASSERT_EQ(Read(Http, Response, kOneMiB, true), EFI_SUCCESS);
  EXPECT_FALSE(WaitFor(Http, Response.Done, 10)) << "10 s of 80 µs waits";
  // The first wait gave up after 10 s, and 2 s more reach 12 s, so the token due at 11 s must
  // arrive within this one.
  ASSERT_TRUE(WaitFor(Http, Response.Done, 2));
  EXPECT_GE(M.Now(), Called + sim::Seconds(11));
  // Time moves in steps of 80 µs while waiting, so completion may be noticed slightly late; 1 ms
  // allows for about twelve steps.
  EXPECT_LT(M.Now(), Called + sim::Seconds(11) + sim::Milliseconds(1));
  EXPECT_EQ(TakeHeaders(Response).size(), 4u);

  Request.Done = false;
  ASSERT_EQ(Get(Http, Request), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Http, Request.Done));
  ASSERT_EQ(Read(Http, Response, kOneMiB, true), EFI_SUCCESS);
  // A minute passes without an answer, so the completion below is the work of Cancel alone.
  EXPECT_FALSE(WaitFor(Http, Response.Done, 60));
  EXPECT_EQ(Http->Cancel(Http, &Response.Token), EFI_SUCCESS);
  EXPECT_TRUE(Response.Done);
  EXPECT_EQ(Response.Token.Status, EFI_ABORTED);
  EXPECT_EQ(Response.Message.Headers, nullptr);
  // Cancelling the same token again finds nothing pending, whereas a null token, which names none
  // in particular, succeeds even with nothing to cancel.
  EXPECT_EQ(Http->Cancel(Http, &Response.Token), EFI_NOT_FOUND);
  EXPECT_EQ(Http->Cancel(Http, nullptr), EFI_SUCCESS);

  // Each Cancel call is recorded, also the two that found nothing pending. No time passes after
  // the cancels, so the first record's time still equals the present.
  const std::vector<sim::HttpCancelRecord> &Cancels = Server.Cancels();
  ASSERT_EQ(Cancels.size(), 3u);
  EXPECT_EQ(Cancels[0].Kind, sim::HttpTokenKind::Response);
  EXPECT_TRUE(Cancels[0].WasPending);
  EXPECT_EQ(Cancels[0].Time, M.Now());
  EXPECT_EQ(Cancels[1].Kind, sim::HttpTokenKind::Response);
  EXPECT_FALSE(Cancels[1].WasPending);
  EXPECT_EQ(Cancels[1].Status, EFI_NOT_FOUND);
  // The call with a null token is recorded under the kind Request.
  EXPECT_EQ(Cancels[2].Kind, sim::HttpTokenKind::Request);
  EXPECT_FALSE(Cancels[2].WasPending);
}

TEST_F(HttpTest, CallerMemoryGoneBeforeCompletionIsAFaultAndNotWritten) {
  Server.AddFile(kUrl, Counting(3000));
  struct Case {
    const char *What;
    // Spoil runs after the Response call was accepted and before its token completes, the span in
    // which the stack relies on the caller's memory and event.
    std::function<void(HttpTokenBox &)> Spoil;
    const char *Fault;
  };
  // Small lives outside the lambda, which sets it by reference, so that its contents can be
  // checked after the loop.
  VOID *Small = nullptr;
  const std::vector<Case> Cases = {
      {"the body buffer freed", [this](HttpTokenBox &) { FreeBody(); }, "no live pool memory"},
      {"a buffer smaller than offered",
       [&](HttpTokenBox &Box) {
         // The message still offers 3000 bytes but the allocation has 100, so a full write would
         // run 2900 bytes past its end. The pointer is swapped after the call, which works because
         // the stack looks at Message.Body when it completes.
         ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 100, &Small), EFI_SUCCESS);
         std::memset(Small, kFreshPool, 100);
         Box.Message.Body = Small;
       },
       "no live pool memory"},
      {"the event closed", [this](HttpTokenBox &Box) { Bs->CloseEvent(Box.Token.Event); }, "not an open event"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    EFI_HTTP_PROTOCOL *Http = NewChild();
    HttpTokenBox &Request = NewToken();
    HttpTokenBox &Response = NewToken();
    ASSERT_EQ(Get(Http, Request), EFI_SUCCESS);
    ASSERT_TRUE(WaitFor(Http, Request.Done));
    ASSERT_EQ(Read(Http, Response, 3000, true), EFI_SUCCESS);
    // Faults add up across the rounds, so each round compares with the count taken just before its
    // own spoiling.
    size_t Faults = Server.Faults().size();
    C.Spoil(Response);
    // The result is ignored on purpose: with the event closed, Done cannot be set, so the token's
    // status is checked instead.
    WaitFor(Http, Response.Done, 1);
    EXPECT_EQ(Response.Token.Status, EFI_SUCCESS) << "completed all the same";
    ASSERT_EQ(Server.Faults().size(), Faults + 1);
    EXPECT_NE(Server.Faults().back().find(C.Fault), std::string::npos) << Server.Faults().back();
    TakeHeaders(Response);
    // The fault is noted by the server alone. The machine's memory checks stay silent, which they
    // would not if the stack had written to the freed buffer.
    EXPECT_TRUE(M.Memory().Errors().empty());
    EXPECT_EQ(Binding->DestroyChild(Binding, ChildHandle), EFI_SUCCESS);
  }
  // An ASSERT that fails inside the lambda leaves only the lambda, so the pointer is checked again
  // before it is read.
  ASSERT_NE(Small, nullptr);
  EXPECT_EQ(static_cast<uint8_t *>(Small)[0], kFreshPool) << "not a byte written into the small buffer";
}

}  // namespace
