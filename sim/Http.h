// The web server the simulated machine reaches, and the firmware's HTTP stack in front of it:
// EFI_HTTP_SERVICE_BINDING_PROTOCOL on every NIC handle (NicOptions::HttpService), children
// that carry EFI_HTTP_PROTOCOL, and behind them one server per machine that answers from its
// files and from a script of exchanges.
//
//   sim::HttpServer &Server = sim::Http(M);
//   Server.AddFile(u"https://dl.example/apps/vdi.efi", Bytes);  // GET answers 200, or 206 to a Range
//   sim::HttpExchange Slow;                                     // the next request only:
//   Slow.Responses = {{sim::kWholeBuffer, sim::Seconds(11)}};   // headers after 11 s
//   Server.Script(Slow);
//   sim::HttpExchange Cut;                                      // kept for one part's requests:
//   Cut.ForRangeEnd = 2097151;                                  // "bytes=a-2097151", whatever a
//   Cut.Responses = {{16384}, {sim::kWholeBuffer, std::nullopt}}; // a piece, then a stall
//   Server.Script(Cut);
//   ...
//   Server.Requests()[0].Header("Range")                        // "bytes=0-"
//
// The HTTP protocol, as the UEFI Specification describes it and as the firmware's driver
// behaves:
//  - Configure(data) needs HttpVersion and an IPv4 access point (EFI_INVALID_PARAMETER
//    otherwise; IPv6 answers EFI_UNSUPPORTED and is recorded in Machine::UnexpectedCalls());
//    a second Configure with data while configured answers EFI_ALREADY_STARTED;
//    Configure(NULL) resets the instance: pending tokens are cancelled (Status EFI_ABORTED,
//    their events signalled), the answer being read is dropped and it is unconfigured. Each
//    call is recorded. GetModeData answers the configuration (the access point copied into
//    the caller's IPv4Node when there is one).
//  - Request(token) on an unconfigured child: EFI_NOT_STARTED. On a NIC without an address
//    (no lease yet, static policy without one): EFI_NO_MAPPING. A token with an event, a
//    message, request data and a URL are needed (EFI_INVALID_PARAMETER); a token still
//    pending: EFI_ACCESS_DENIED; a method other than GET: EFI_UNSUPPORTED, recorded as
//    unexpected. The URL is read up to its terminator and the headers are copied, so the
//    caller may reuse its buffers once the call returns. A request that got this far is in
//    Requests() and takes the next scripted exchange. Then the script's RequestStatus, or the
//    request is "sent": its token completes RequestDelay later (never for nullopt) with
//    RequestTokenStatus. A request token that fails or is cancelled ends the exchange.
//  - Response(token) reads the answer of the last request in order: the first call fills
//    Data.Response->StatusCode (when Data.Response is not NULL), allocates Headers (an array
//    of EFI_HTTP_HEADER in pool memory, each FieldName and FieldValue a pool string of its
//    own; the caller frees all three kinds) with HeaderCount, and delivers the first body
//    piece; each later call delivers the next piece and leaves Headers alone. A piece is
//    written into Body and BodyLength set to its size, never more than the BodyLength the
//    caller offered. The rest of a scripted piece comes with the next call, which takes no
//    call of the script and completes at the next Poll (the bytes are in the driver already).
//    A call without a request, or after its exchange ended: EFI_NOT_STARTED at once. A call
//    after the whole body: it never completes (a keep-alive connection with nothing more to
//    say). A token of a call does not complete before the request's token is due. A header
//    allocation that fails completes the token with EFI_OUT_OF_RESOURCES, nothing allocated;
//    the next call tries again. A failing call (HttpCall::Failure) uses up its call of the
//    script.
//  - Completion: a token's Status is set, its body written and its event signalled in the
//    first Poll at or after the time it is due (so a caller that never polls waits forever).
//    Body bytes are written only into one live pool allocation that holds the whole piece,
//    else the write is dropped and recorded in HttpServer::Faults() (the token completes all
//    the same); a token whose event is not open completes without a signal, also a fault.
//  - Cancel(token): a pending token completes at once with EFI_ABORTED (event signalled);
//    EFI_NOT_FOUND when it is not pending; NULL cancels every pending token (EFI_SUCCESS
//    even when there is none); EFI_NOT_STARTED when unconfigured. Each call is recorded.
//  - Poll: EFI_NOT_STARTED when unconfigured; completes what is due, on every configured
//    child of the same NIC, not only its own: the firmware's HTTP driver polls the TCP/IP
//    stack the children share, which takes in every connection's frames and signals whichever
//    tokens they complete (so a caller with several connections may poll any one of them,
//    and a connection nobody polls still completes when another is polled). Each child's
//    tokens complete in their own call order and at their own due times; the connections do
//    not share a bandwidth (a piece's time is its own call's Delay). A Poll that completes
//    nothing counts as a poll, not a service call (like CheckEvent): a loop that only polls
//    with no time passing is taken for a wait (sim/Machine.h), and as the tokens' times are
//    not events of the machine, such a wait is Stuck unless something else can end it. A
//    loop that also stalls moves the time on and is no wait.
// A child is a connection: it is made by CreateChild (a handle with EFI_HTTP_PROTOCOL; a
// *ChildHandle not NULL is not offered and recorded as unexpected) and gone with
// DestroyChild (its pending tokens cancelled, its handle removed). A call on a gone child
// answers EFI_INVALID_PARAMETER and is a fault. Children left when a run ends lose their
// handles and pending tokens (not signalled: the run's events are closed) and are reported
// by HttpServer::LiveChildren().
//
// Answers from the files (when the script does not say otherwise):
//  - GET of a URL that is no file: 404 with a short text body.
//  - Any 4xx or 5xx status is refused by the driver (HttpExchange::ErrorStatusFailsResponse):
//    the first Response call fails with EFI_HTTP_ERROR and the status in the response data.
//  - No Range header, Range ignored or of another form than "bytes=N-" or "bytes=N-M" (M not
//    below N): 200 with the whole file, Content-Length its size.
//  - "Range: bytes=N-" with N below the size: 206 with the bytes from N, Content-Length the
//    remaining size, Content-Range "bytes N-(size-1)/size". "bytes=N-M": the same for the bytes
//    N to M (to the last byte when M passes it), Content-Range "bytes N-M/size". N at or past
//    the size: 416 with an empty body. So the downloader's "bytes=0-" gets 206 with the whole
//    file.
//  - Headers in this order: "Content-Type", "Content-Length" (when there is one),
//    "Content-Range" (whenever the range was honoured for the file's own bytes, also under a
//    status the script sets instead of 206: a server that calls the tail of the file a 200
//    still says which bytes it sends; the script may give another value, or none),
//    "Connection: keep-alive", then the script's extra headers.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/Http.h"
#include "sim/Machine.h"

namespace sim {

// A piece of the size the caller's BodyLength allows.
constexpr size_t kWholeBuffer = std::numeric_limits<size_t>::max();

// How a Response call fails instead of delivering.
enum class HttpFailureShape {
  MessageKept,       // the message as the caller left it (Body and BodyLength untouched)
  MessageCleared,    // Token->Message set to NULL
  BodyLengthZeroed,  // BodyLength set to 0
};

struct HttpCallFailure {
  EFI_STATUS Status = EFI_CONNECTION_FIN;  // what Response answers
  HttpFailureShape Shape = HttpFailureShape::MessageKept;
  // Written into Data.Response->StatusCode when the message has response data.
  std::optional<EFI_HTTP_STATUS_CODE> StatusCode;
  // The driver also completes the token (Status in it, event signalled) before returning.
  bool SignalToken = false;
};

// One Response call of an exchange: the first carries the headers and the first piece.
struct HttpCall {
  size_t Size = kWholeBuffer;  // body bytes delivered by this call (at most what is left)
  // From the call to its completion; nullopt: never (a stalled server).
  std::optional<uint64_t> Delay = Milliseconds(2);
  // The call fails at once instead (nothing is delivered, the answer does not move on).
  std::optional<HttpCallFailure> Failure;
  // The token completes with this status (and still delivers the piece) instead of success.
  EFI_STATUS TokenStatus = EFI_SUCCESS;
};

struct HttpHeaderLine {
  std::string Name;
  std::string Value;
};

// The script of one exchange: what the server does with one request.
struct HttpExchange {
  // --- which request takes it --------------------------------------------------------------
  // None: the next request that no other script is kept for. ForRange: the first request whose
  // Range header is exactly this ("bytes=1048576-2097151"). ForRangeEnd: the first request
  // "bytes=a-b" with this b, whatever its a (so the Nth script for a part's end is taken by
  // that part's Nth ranged request: its first, then its resumes).
  std::optional<std::string> ForRange;
  std::optional<uint64_t> ForRangeEnd;
  // --- the request -------------------------------------------------------------------------
  EFI_STATUS RequestStatus = EFI_SUCCESS;  // an error: Request answers it at once, nothing is sent
  std::optional<uint64_t> RequestDelay = Milliseconds(1);  // until the request token completes
  EFI_STATUS RequestTokenStatus = EFI_SUCCESS;
  // --- the answer --------------------------------------------------------------------------
  std::optional<EFI_HTTP_STATUS_CODE> StatusCode;  // nullopt: what the file and the Range give
  bool HonourRange = true;
  std::optional<std::string> Body;  // nullopt: the file's bytes (from the range start, if honoured)
  // The Content-Length header: the body's length, a given text ("abc", "99999999999999999999"),
  // or none.
  enum class Length { Actual, Given, Absent } ContentLength = Length::Actual;
  std::string ContentLengthText;  // for Length::Given
  // The Content-Range header's value in place of the one the range gives; "" sends none.
  std::optional<std::string> ContentRange;
  std::vector<HttpHeaderLine> ExtraHeaders;
  // An error status (4xx, 5xx) fails the first Response call at once with EFI_HTTP_ERROR, the
  // status in the response data and the token signalled with it, and ends the answer (later
  // calls: EFI_NOT_STARTED), as the firmware's HTTP driver does; false: it is answered like
  // any other status, with headers and body.
  bool ErrorStatusFailsResponse = true;
  // --- delivery ----------------------------------------------------------------------------
  // The Response calls in order; calls past the list are like DefaultCall.
  std::vector<HttpCall> Responses;
  HttpCall DefaultCall;
};

struct HttpRequestRecord {
  std::u16string Url;
  EFI_HTTP_METHOD Method;
  std::vector<HttpHeaderLine> Headers;  // in the order sent
  uint64_t Time;                        // virtual time of the Request call
  EFI_HANDLE Child;
  // The value of the first header of this name (exact case), nullopt when none.
  std::optional<std::string> Header(const std::string &Name) const;
};

struct HttpConfigureRecord {
  bool Reset;  // Configure(NULL)
  EFI_HTTP_VERSION Version;
  UINT32 TimeOutMillisec;
  BOOLEAN LocalAddressIsIPv6;
  BOOLEAN UseDefaultAddress;  // of the IPv4 access point
  EFI_STATUS Status;
};

enum class HttpTokenKind { Request, Response };

struct HttpCancelRecord {
  HttpTokenKind Kind;   // which kind of token was cancelled (Request for NULL)
  bool WasPending;
  EFI_STATUS Status;
  uint64_t Time;
};

// Faults of the HTTP stack itself, in force for every call until cleared.
struct HttpFaults {
  EFI_STATUS CreateChild = EFI_SUCCESS;
  EFI_STATUS Configure = EFI_SUCCESS;
  bool ChildWithoutProtocol = false;  // CreateChild makes a handle without EFI_HTTP_PROTOCOL
};

class HttpServer {
 public:
  // --- content -----------------------------------------------------------------------------
  void AddFile(const std::u16string &Url, std::vector<uint8_t> Bytes);
  void RemoveFile(const std::u16string &Url);
  // The next requests take the scripted exchanges in order (each request the first script
  // that applies to it: HttpExchange::ForRange, ForRangeEnd); without one the files answer.
  void Script(HttpExchange Exchange);
  size_t ScriptsLeft() const;
  void SetFaults(const HttpFaults &Faults);  // for every call from now on; {} clears

  // --- what the application did --------------------------------------------------------
  const std::vector<HttpRequestRecord> &Requests() const;
  const std::vector<HttpConfigureRecord> &Configures() const;
  const std::vector<HttpCancelRecord> &Cancels() const;
  size_t ResponseCalls() const;
  size_t ChildrenCreated() const;
  size_t LiveChildren() const;  // created and not destroyed
  // Writes the server dropped because the body buffer was no longer allocated, and other
  // misuse it noticed, one text each.
  const std::vector<std::string> &Faults() const;

  struct State;
  explicit HttpServer(std::unique_ptr<State> S);
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;
  State &Inside() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// The machine's server, made on first use; it lives as long as the machine.
HttpServer &Http(Machine &M);

}  // namespace sim
