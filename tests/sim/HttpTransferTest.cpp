// The simulated web server answering GETs through the HTTP stack: whole files and pieces,
// ranges, the header list in pool memory, and what the script changes in an answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpFixture.h"

namespace {

using sim::HttpExchange;
using sim::HttpHeaderLine;
using Lines = std::vector<HttpHeaderLine>;

// Copies the characters without a terminator, so "404 Not Found\n" gives 14 bytes, the number its
// Content-Length states in the range cases.
std::vector<uint8_t> Bytes(const std::string &Text) { return {Text.begin(), Text.end()}; }

// One exchange from start to end: the answer, the record the server kept of the request, a read
// after the last byte, and then a teardown that must leave the pool and the list of children
// empty.
TEST_F(HttpTest, GetOfAFileAnswersItWholeAndThenNothingMore) {
  Server.AddFile(kUrl, Counting(3000));
  EFI_HTTP_PROTOCOL *Http = NewChild();
  ASSERT_NE(Http, nullptr);
  HttpTokenBox &Request = NewToken();
  HttpTokenBox &Response = NewToken();
  // Taken before the request because WaitFor stalls and moves virtual time on, while the record
  // has to carry the moment of the Request call.
  uint64_t Start = M.Now();

  // The offer of 1 MiB exceeds the file, so one response carries all 3000 bytes. Exchange also
  // frees the header memory, without which the check for live allocations at the end would fail.
  Lines Headers = Exchange(Http, Request, Response);
  EXPECT_EQ(Response.Token.Status, EFI_SUCCESS);
  EXPECT_EQ(Response.Response.StatusCode, HTTP_STATUS_206_PARTIAL_CONTENT) << "the answer to bytes=0-";
  // Body takes its length from the message, where the answer has replaced the offered 1048576 with
  // the number of bytes delivered.
  EXPECT_EQ(Body(Response), Counting(3000));
  // Vectors compare in order, so the sequence of the headers is checked as well as their text. The
  // last byte of 3000 has offset 2999, which is why the range ends there.
  EXPECT_EQ(Headers, (Lines{{"Content-Type", "application/octet-stream"}, {"Content-Length", "3000"},
                            {"Content-Range", "bytes 0-2999/3000"}, {"Connection", "keep-alive"}}));

  ASSERT_EQ(Server.Requests().size(), 1u);
  const sim::HttpRequestRecord &Sent = Server.Requests()[0];
  EXPECT_EQ(Sent.Url, kUrl) << "copied at the call";
  EXPECT_EQ(Sent.Method, HttpMethodGet);
  EXPECT_EQ(Sent.Headers.size(), 4u);
  // Get overwrites its header texts with X once Request has returned. A record that merely pointed
  // at them would show X characters here.
  EXPECT_EQ(Sent.Header("Range"), "bytes=0-");
  // The record's lookup takes the exact case of a name, so a check with other capitals finds
  // nothing even though the header was sent.
  EXPECT_EQ(Sent.Header("range"), std::nullopt);
  EXPECT_EQ(Sent.Child, ChildHandle);
  EXPECT_EQ(Sent.Time, Start);

  // Keep-alive with the body whole: another call waits until it is cancelled.
  ASSERT_EQ(Read(Http, Response, kOneMiB, false), EFI_SUCCESS);
  // The wait uses up its full ten virtual seconds, longer than the 5000 ms timeout in the child's
  // configuration, and the call is still pending.
  EXPECT_FALSE(WaitFor(Http, Response.Done));
  EXPECT_EQ(Http->Cancel(Http, &Response.Token), EFI_SUCCESS);
  // No Poll lies between Cancel and this check, so Cancel itself has to signal the token's event.
  EXPECT_TRUE(Response.Done);
  EXPECT_EQ(Response.Token.Status, EFI_ABORTED);
  // One call came from Exchange and one is the cancelled read, so a cancelled call counts too.
  EXPECT_EQ(Server.ResponseCalls(), 2u);

  // The buffer may go now because the cancelled token no longer waits to fill it. Freeing it
  // before Cancel would leave a pending read with a dangling body pointer.
  FreeBody();
  EXPECT_EQ(Http->Configure(Http, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Binding->DestroyChild(Binding, ChildHandle), EFI_SUCCESS);
  EXPECT_TRUE(M.Memory().Live().empty());
  EXPECT_TRUE(M.Memory().Errors().empty());
  EXPECT_EQ(Server.LiveChildren(), 0u);
  EXPECT_TRUE(Server.Faults().empty());
}

// Each piece is the smaller of what the caller offers and what is left of the scripted piece. The
// loop always offers 600 bytes, so a longer scripted piece needs more than one read.
TEST_F(HttpTest, PiecesAreBoundedByTheCallerAndTheRestOfAScriptedPieceComesNext) {
  Server.AddFile(kUrl, Counting(3000));
  HttpExchange Pieces;
  Pieces.Responses = {{1000}, {500}};  // then pieces as large as the caller allows
  Server.Script(Pieces);
  EFI_HTTP_PROTOCOL *Http = NewChild();
  HttpTokenBox &Request = NewToken();
  HttpTokenBox &Response = NewToken();
  ASSERT_EQ(Get(Http, Request), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Http, Request.Done));

  std::vector<size_t> Lengths;
  std::vector<uint8_t> All;
  // The limit of ten pieces ends the loop if reads bring no bytes, since the total would then
  // never reach 3000. First is true for one pass, and Read attaches the response data just for
  // that one.
  for (bool First = true; All.size() < 3000 && Lengths.size() < 10; First = false) {
    // Read sets BodyLength back to 600 each time, because the previous answer left its own length
    // there. Without that, the 400 byte piece would limit every later one.
    ASSERT_EQ(Read(Http, Response, 600, First), EFI_SUCCESS);
    ASSERT_TRUE(WaitFor(Http, Response.Done));
    // TakeHeaders also sets HeaderCount to 0, so the check that follows holds on the first pass
    // too. On later passes it shows that no headers were delivered.
    if (First) EXPECT_EQ(TakeHeaders(Response).size(), 4u);
    EXPECT_EQ(Response.Message.HeaderCount, 0u) << "headers come with the first piece only";
    Lengths.push_back(Response.Message.BodyLength);
    // Copied out at once, because the next Read offers the same buffer from its start and
    // overwrites this piece.
    std::vector<uint8_t> Piece = Body(Response);
    All.insert(All.end(), Piece.begin(), Piece.end());
  }
  // The scripted 1000 bytes come as 600 and 400, and the scripted 500 fit in one read. The
  // remaining 1500 have no scripted size and come as 600, 600 and 300.
  EXPECT_EQ(Lengths, (std::vector<size_t>{600, 400, 500, 600, 600, 300}));
  EXPECT_EQ(All, Counting(3000));
  // All six reads belong to one request, so they use up one script together.
  EXPECT_EQ(Server.ScriptsLeft(), 0u);
}

// One request and the answer it must get. An empty Range sends no Range header at all, and Honour
// set to false makes the server act as one that does not support ranges.
struct RangeCase {
  const char *What;
  std::string Range;
  bool Honour;
  const char16_t *Url;
  EFI_HTTP_STATUS_CODE Status;
  std::vector<uint8_t> Body;
  Lines Headers;
};

// Every case has its own script and child, so neither a leftover script nor an open connection can
// affect the next one.
TEST_F(HttpTest, RangeAndMissingFilesGiveTheirStatusBodyAndHeaders) {
  std::vector<uint8_t> File = Counting(3000);
  Server.AddFile(kUrl, File);
  std::vector<uint8_t> Tail(File.begin() + 1000, File.end());
  // A start inside the file gives 206, with the end cut to the last byte: 2990-5000 becomes
  // 2990-2999, ten bytes. A start of 3000 or more gives 416 and no body. A reversed range, a list
  // of ranges and an ignored range are answered with the whole file and 200, without
  // Content-Range.
  const std::vector<RangeCase> Cases = {
      {"resumed", "bytes=1000-", true, kUrl, HTTP_STATUS_206_PARTIAL_CONTENT, Tail,
       {{"Content-Type", "application/octet-stream"}, {"Content-Length", "2000"},
        {"Content-Range", "bytes 1000-2999/3000"}, {"Connection", "keep-alive"}}},
      {"last byte", "bytes=2999-", true, kUrl, HTTP_STATUS_206_PARTIAL_CONTENT, {File.back()},
       {{"Content-Type", "application/octet-stream"}, {"Content-Length", "1"},
        {"Content-Range", "bytes 2999-2999/3000"}, {"Connection", "keep-alive"}}},
      {"at the end", "bytes=3000-", true, kUrl, HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED, {},
       {{"Content-Type", "text/plain"}, {"Content-Length", "0"}, {"Connection", "keep-alive"}}},
      {"no Range", "", true, kUrl, HTTP_STATUS_200_OK, File,
       {{"Content-Type", "application/octet-stream"}, {"Content-Length", "3000"}, {"Connection", "keep-alive"}}},
      {"ignored", "bytes=1000-", false, kUrl, HTTP_STATUS_200_OK, File,
       {{"Content-Type", "application/octet-stream"}, {"Content-Length", "3000"}, {"Connection", "keep-alive"}}},
      {"a part", "bytes=10-19", true, kUrl, HTTP_STATUS_206_PARTIAL_CONTENT,
       std::vector<uint8_t>(File.begin() + 10, File.begin() + 20),
       {{"Content-Type", "application/octet-stream"}, {"Content-Length", "10"},
        {"Content-Range", "bytes 10-19/3000"}, {"Connection", "keep-alive"}}},
      {"a part past the end", "bytes=2990-5000", true, kUrl, HTTP_STATUS_206_PARTIAL_CONTENT,
       std::vector<uint8_t>(File.begin() + 2990, File.end()),
       {{"Content-Type", "application/octet-stream"}, {"Content-Length", "10"},
        {"Content-Range", "bytes 2990-2999/3000"}, {"Connection", "keep-alive"}}},
      {"a part beyond the end", "bytes=3000-3999", true, kUrl, HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED, {},
       {{"Content-Type", "text/plain"}, {"Content-Length", "0"}, {"Connection", "keep-alive"}}},
      {"a part ignored", "bytes=10-19", false, kUrl, HTTP_STATUS_200_OK, File,
       {{"Content-Type", "application/octet-stream"}, {"Content-Length", "3000"}, {"Connection", "keep-alive"}}},
      {"another form", "bytes=20-10", true, kUrl, HTTP_STATUS_200_OK, File,
       {{"Content-Type", "application/octet-stream"}, {"Content-Length", "3000"}, {"Connection", "keep-alive"}}},
      {"several ranges", "bytes=0-9,20-29", true, kUrl, HTTP_STATUS_200_OK, File,
       {{"Content-Type", "application/octet-stream"}, {"Content-Length", "3000"}, {"Connection", "keep-alive"}}},
      {"no such file", "bytes=0-", true, u"https://dl.example/none.efi", HTTP_STATUS_404_NOT_FOUND,
       Bytes("404 Not Found\n"),
       {{"Content-Type", "text/plain"}, {"Content-Length", "14"}, {"Connection", "keep-alive"}}},
  };
  for (const RangeCase &Case : Cases) {
    SCOPED_TRACE(Case.What);
    HttpExchange Exchanged;
    Exchanged.HonourRange = Case.Honour;
    Exchanged.ErrorStatusFailsResponse = false;  // the answer itself, as the server sent it
    // Queued before the request is sent, since the request picks up its script from those waiting
    // at the server.
    Server.Script(Exchanged);
    EFI_HTTP_PROTOCOL *Http = NewChild();
    HttpTokenBox &Request = NewToken();
    HttpTokenBox &Response = NewToken();
    EXPECT_EQ(Exchange(Http, Request, Response, Case.Range, Case.Url), Case.Headers);
    EXPECT_EQ(Response.Response.StatusCode, Case.Status);
    // For the 416 cases this also proves that BodyLength came back as 0 and did not keep the
    // offered 1 MiB.
    EXPECT_EQ(Body(Response), Case.Body);
    // NewChild stored this child's handle in ChildHandle and the next pass overwrites it, so the
    // child has to be destroyed here.
    EXPECT_EQ(Binding->DestroyChild(Binding, ChildHandle), EFI_SUCCESS);
  }
}

// A script can replace every part of the answer although the file exists: the four bytes of "busy"
// arrive in place of its 3000, and no Content-Range appears although the request asks for
// bytes=0-.
TEST_F(HttpTest, TheScriptSetsStatusBodyContentLengthAndExtraHeaders) {
  Server.AddFile(kUrl, Counting(3000));
  struct Case {
    const char *What;
    HttpExchange::Length Length;
    std::string Text;
    std::vector<uint8_t> Body;
    Lines Headers;
  };
  // The twenty nines exceed the largest 64-bit number, 18446744073709551615, so the length has to
  // travel as text and cannot pass through an integer. The body is still four bytes in all three
  // cases, whatever the header claims.
  const std::vector<Case> Cases = {
      {"a given text", HttpExchange::Length::Given, "99999999999999999999", Bytes("busy"),
       {{"Content-Type", "application/octet-stream"}, {"Content-Length", "99999999999999999999"},
        {"Connection", "keep-alive"}, {"Retry-After", "5"}}},
      {"none", HttpExchange::Length::Absent, "", Bytes("busy"),
       {{"Content-Type", "application/octet-stream"}, {"Connection", "keep-alive"}, {"Retry-After", "5"}}},
      {"the body's", HttpExchange::Length::Actual, "", Bytes("busy"),
       {{"Content-Type", "application/octet-stream"}, {"Content-Length", "4"}, {"Connection", "keep-alive"},
        {"Retry-After", "5"}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    HttpExchange Busy;
    Busy.ErrorStatusFailsResponse = false;
    Busy.StatusCode = HTTP_STATUS_503_SERVICE_UNAVAILABLE;
    Busy.Body = "busy";
    Busy.ContentLength = C.Length;
    Busy.ContentLengthText = C.Text;
    // Extra headers follow the standard ones, which is why Retry-After stands last in each
    // expected list.
    Busy.ExtraHeaders = {{"Retry-After", "5"}};
    Server.Script(Busy);
    EFI_HTTP_PROTOCOL *Http = NewChild();
    HttpTokenBox &Request = NewToken();
    HttpTokenBox &Response = NewToken();
    EXPECT_EQ(Exchange(Http, Request, Response), C.Headers);
    EXPECT_EQ(Response.Response.StatusCode, HTTP_STATUS_503_SERVICE_UNAVAILABLE);
    EXPECT_EQ(Body(Response), C.Body);
  }
}

// Checks who owns the header memory: the HTTP stack allocates it while the response completes, and
// the caller frees every piece. The second half breaks off that allocation partway.
TEST_F(HttpTest, HeadersAreThePoolAllocationsOfTheCaller) {
  Server.AddFile(kUrl, Counting(10));
  EFI_HTTP_PROTOCOL *Http = NewChild();
  HttpTokenBox &Request = NewToken();
  HttpTokenBox &Response = NewToken();
  ASSERT_EQ(Get(Http, Request), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Http, Request.Done));
  ASSERT_EQ(Read(Http, Response, kOneMiB, true), EFI_SUCCESS);
  // Counted after Read, because Read allocates the 1 MiB body buffer on first use. An earlier
  // count would include that buffer among the header allocations.
  size_t Before = M.Memory().Live().size();
  ASSERT_TRUE(WaitFor(Http, Response.Done));
  std::vector<sim::AllocationRecord> Live = M.Memory().Live();
  ASSERT_EQ(Live.size(), Before + 9) << "the array and a name and a value for each of four headers";
  // The live list ends with the newest allocation, so index Before is the first one made during
  // the wait, the header array.
  EXPECT_EQ(Live[Before].Address, Response.Message.Headers);
  EXPECT_EQ(Live[Before].Size, 4 * sizeof(EFI_HTTP_HEADER));
  for (size_t Index = Before; Index < Live.size(); Index++) EXPECT_EQ(Live[Index].Type, EfiBootServicesData);
  // Frees eight texts and the array, which must bring the count back to where it stood before the
  // response completed.
  TakeHeaders(Response);
  EXPECT_EQ(M.Memory().Live().size(), Before);

  // An allocation that fails on the way leaves nothing behind.
  ASSERT_EQ(Get(Http, Request), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Http, Request.Done));
  ASSERT_EQ(Read(Http, Response, kOneMiB, true), EFI_SUCCESS);
  // Armed after Read, when the body buffer already exists, so the count starts with the header
  // memory. The array and two texts succeed, and the fourth allocation fails in the middle of the
  // list.
  M.Memory().FailNthAllocation(4);
  // A failed response signals its event as well. A caller that waits for the flag therefore has to
  // look at the token's status afterwards.
  ASSERT_TRUE(WaitFor(Http, Response.Done));
  EXPECT_EQ(Response.Token.Status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Response.Message.Headers, nullptr);
  EXPECT_EQ(Response.Message.HeaderCount, 0u);
  // The test frees nothing after the failure, so the stack itself must have given back the
  // allocations that succeeded.
  EXPECT_EQ(M.Memory().Live().size(), Before);
}

}  // namespace

namespace {

// Several children at once, as the downloader's parts use them: each request takes the script
// kept for its Range (or the next one kept for none), and polling any child completes what
// is due on all of them.
TEST_F(HttpTest, ChildrenAtOnceTakeTheScriptsOfTheirRangesAndAnyPollCompletesThemAll) {
  std::vector<uint8_t> File = Counting(3000);
  Server.AddFile(kUrl, File);
  HttpExchange Second;  // kept for the second part's end, whatever its start
  // Matches "bytes=1000-1999" by its end alone.
  Second.ForRangeEnd = 1999;
  Second.StatusCode = HTTP_STATUS_200_OK;
  // Makes the server send all 3000 bytes to a request for 1000, as the expected lengths show.
  Second.HonourRange = false;
  Server.Script(Second);
  HttpExchange Third;
  Third.ForRange = "bytes=2000-2999";
  // Limits the first piece to 100 bytes although the range covers 1000.
  Third.Responses = {sim::HttpCall{100}};
  Server.Script(Third);
  HttpExchange Unkept;
  Unkept.ExtraHeaders = {{"X-Unkept", "1"}};
  Server.Script(Unkept);

  // Points to tokens that the fixture owns. Each box is allocated separately, so the pointers stay
  // valid while the fixture's list and this vector grow.
  struct Connection {
    std::string Range;
    EFI_HTTP_PROTOCOL *Http;
    HttpTokenBox *Request;
    HttpTokenBox *Response;
  };
  std::vector<Connection> Connections;
  // The requests for the first two ranges go out in the opposite order to their scripts. Handing
  // out scripts simply in the order they were queued would give both the wrong one.
  for (const std::string Range : {"bytes=2000-2999", "bytes=1000-1999", "bytes=0-999"}) {
    EFI_HTTP_PROTOCOL *Http = NewChild();
    Connections.push_back({Range, Http, &NewToken(), &NewToken()});
    ASSERT_EQ(Get(Http, *Connections.back().Request, Range), EFI_SUCCESS);
  }
  // All three responses are outstanding at once, so each needs its own buffer. The fixture's Read
  // would offer the same one to all of them.
  std::vector<VOID *> Buffers;
  for (Connection &C : Connections) {
    // Only the first child is ever polled.
    ASSERT_TRUE(WaitFor(Connections[0].Http, C.Request->Done));
    Buffers.push_back(nullptr);
    ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 4096, &Buffers.back()), EFI_SUCCESS);
    C.Response->Message.Data.Response = &C.Response->Response;
    // More than the whole file, so the script or the range decides the length of each piece and
    // the offer never does.
    C.Response->Message.BodyLength = 4096;
    C.Response->Message.Body = Buffers.back();
    // Read's reset of flag and status can be left out because the token is fresh from NewToken:
    // Done is false and the status is EFI_NOT_READY.
    ASSERT_EQ(C.Http->Response(C.Http, &C.Response->Token), EFI_SUCCESS);
  }
  for (Connection &C : Connections) ASSERT_TRUE(WaitFor(Connections[0].Http, C.Response->Done)) << C.Range;

  // In the order of the connections: the scripted piece of 100 bytes, the whole file because the
  // range is ignored, and the 1000 bytes of 0-999.
  const std::vector<std::pair<EFI_HTTP_STATUS_CODE, size_t>> Expected = {
      {HTTP_STATUS_206_PARTIAL_CONTENT, 100}, {HTTP_STATUS_200_OK, 3000}, {HTTP_STATUS_206_PARTIAL_CONTENT, 1000}};
  for (size_t Index = 0; Index < Connections.size(); Index++) {
    Connection &C = Connections[Index];
    SCOPED_TRACE(C.Range);
    EXPECT_EQ(C.Response->Response.StatusCode, Expected[Index].first);
    EXPECT_EQ(C.Response->Message.BodyLength, Expected[Index].second);
    Lines Headers = TakeHeaders(*C.Response);
    bool Unkept = Headers.back() == HttpHeaderLine{"X-Unkept", "1"};
    EXPECT_EQ(Unkept, Index == 2) << "the script kept for no range goes to the request no other one is kept for";
    EXPECT_EQ(Bs->FreePool(Buffers[Index]), EFI_SUCCESS);
    EXPECT_EQ(C.Http->Configure(C.Http, nullptr), EFI_SUCCESS);
  }
  EXPECT_EQ(Server.ScriptsLeft(), 0u);
  // ChildHandle remembers just the last child, so the handles come from the request records. Each
  // child sent one request, so no handle appears twice and none is destroyed twice.
  std::vector<EFI_HANDLE> Handles;
  for (const sim::HttpRequestRecord &Sent : Server.Requests()) Handles.push_back(Sent.Child);
  for (EFI_HANDLE Handle : Handles) EXPECT_EQ(Binding->DestroyChild(Binding, Handle), EFI_SUCCESS);
  EXPECT_EQ(Server.LiveChildren(), 0u);
  EXPECT_TRUE(Server.Faults().empty());
}

}  // namespace
