// The inside of the simulated web server and HTTP stack (sim/Http.h), shared by its parts:
// the answers (HttpAnswers.cpp), the children's protocol (HttpProtocol.cpp), the service
// binding (HttpServiceBinding.cpp) and the tokens waiting for Poll (HttpCompletion.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/Http.h"
#include "sim/MachineImpl.h"
#include "sim/NicState.h"

namespace sim {

// What the server says to one request, and how far the child has read it.
struct HttpAnswer {
  HttpExchange Script;
  EFI_HTTP_STATUS_CODE StatusCode = HTTP_STATUS_200_OK;
  std::vector<HttpHeaderLine> Headers;
  std::vector<uint8_t> Body;
  std::optional<uint64_t> RequestDue;  // when the request token completes; nullopt: never
  size_t ScriptedCalls = 0;            // Response calls that took a call of the script
  bool HeadersDelivered = false;
  size_t Delivered = 0;    // body bytes handed out
  size_t CarriedOver = 0;  // of the last scripted piece, for the next call
  // The request token failed or was cancelled: the answer never comes.
  std::optional<EFI_STATUS> Failed;

  // The call of the script the next Response call takes.
  HttpCall TakeCall();
  bool Finished() const { return HeadersDelivered && Delivered == Body.size(); }
};

// A token between its call and its completion.
struct HttpPending {
  EFI_HTTP_TOKEN *Token;
  HttpTokenKind Kind;
  std::optional<uint64_t> Due;  // nullopt: never
  std::shared_ptr<HttpAnswer> Answer;
  HttpCall Call;  // of a Response token: its Size and TokenStatus
};

// One child of the service binding: a connection with EFI_HTTP_PROTOCOL.
struct HttpChild {
  HttpChild(HttpServer::State &Owner, Nic::State &On) : Server(Owner), Nic(On) {}

  bool Usable() const { return !Destroyed && !Abandoned; }
  HttpPending *FindPending(const EFI_HTTP_TOKEN *Token);

  EFI_HTTP_PROTOCOL Protocol{};
  HttpServer::State &Server;
  Nic::State &Nic;
  EFI_HANDLE Handle = nullptr;
  bool Destroyed = false;  // by DestroyChild
  bool Abandoned = false;  // left when a run ended
  bool Configured = false;
  EFI_HTTP_CONFIG_DATA Config{};
  EFI_HTTPv4_ACCESS_POINT Ipv4{};
  std::shared_ptr<HttpAnswer> Answer;  // of the last request that was sent
  std::vector<HttpPending> Pending;    // in call order
  std::unordered_map<const EFI_HTTP_TOKEN *, HttpTokenKind> Seen;
};

struct HttpServer::State {
  explicit State(Machine::Impl &On) : M(On) {}
  ~State();
  State(const State &) = delete;
  State &operator=(const State &) = delete;

  HttpChild &NewChild(Nic::State &Nic);
  HttpChild *ChildOn(EFI_HANDLE Handle);  // NULL unless a usable child's
  void Destroy(HttpChild &Child);
  void EndRun();  // children left lose their handles and pending tokens
  HttpExchange NextExchange(const HttpRequestRecord &Request);
  void Fault(std::string Text) { FaultTexts.push_back(std::move(Text)); }

  Machine::Impl &M;
  std::map<std::u16string, std::vector<uint8_t>> Files;
  std::deque<HttpExchange> Scripts;
  HttpFaults Faults;
  std::vector<HttpRequestRecord> Requests;
  std::vector<HttpConfigureRecord> Configures;
  std::vector<HttpCancelRecord> Cancels;
  size_t ResponseCalls = 0;
  size_t ChildrenCreated = 0;
  size_t ChildrenDestroyed = 0;
  std::vector<std::string> FaultTexts;
  // Never freed while the server lives: a stale This or handle is refused, not followed.
  std::deque<std::unique_ptr<HttpChild>> Children;
};

// --- answers (HttpAnswers.cpp) -------------------------------------------------------------
std::shared_ptr<HttpAnswer> MakeAnswer(const HttpServer::State &S, const HttpRequestRecord &Request,
                                       HttpExchange Script);
// The Range header of Request read as "bytes=First-" (Last nullopt) or "bytes=First-Last";
// nullopt for none or another form.
struct HttpRange {
  uint64_t First;
  std::optional<uint64_t> Last;
};
std::optional<HttpRange> RequestedRange(const HttpRequestRecord &Request);
// Whether Script is the one for Request (HttpExchange::ForRange, ForRangeEnd).
bool ScriptApplies(const HttpExchange &Script, const HttpRequestRecord &Request);

// --- completion (HttpCompletion.cpp) -------------------------------------------------------
void Enqueue(HttpChild &C, EFI_HTTP_TOKEN *Token, HttpTokenKind Kind, std::optional<uint64_t> Due,
             std::shared_ptr<HttpAnswer> Answer, HttpCall Call = {});
// Completes the tokens that are due; TRUE when there was one.
bool CompleteDue(HttpChild &C);
// The same for every configured child on the NIC of C (the stack they share).
bool CompleteDueOnNic(HttpChild &C);
// Token->Status set and its event signalled (a fault when the event is not open).
void Finish(HttpChild &C, EFI_HTTP_TOKEN &Token, EFI_STATUS Status);
// A pending token completes at once with EFI_ABORTED; NULL: every one. FALSE when none was.
bool Abort(HttpChild &C, const EFI_HTTP_TOKEN *Token);

// --- protocols -----------------------------------------------------------------------------
void FillHttpProtocol(EFI_HTTP_PROTOCOL &Protocol);
void FillHttpServiceBinding(EFI_SERVICE_BINDING_PROTOCOL &Protocol);
HttpChild *ChildOf(const EFI_HTTP_PROTOCOL *This);  // NULL for any other pointer

}  // namespace sim
