// EFI_HTTP_PROTOCOL of a child of the simulated HTTP stack.
#include <algorithm>

#include "sim/HttpState.h"

namespace sim {

namespace {

// Request answers EFI_NO_MAPPING while the NIC's address in force equals this.
constexpr Ipv4 kNoAddress{};

// The child This belongs to, NULL (and a fault for a gone child) when it may not be used.
HttpChild *Usable(EFI_HTTP_PROTOCOL *This) {
  // This is looked up in a table and not followed, so a foreign pointer gives NULL with no fault
  // recorded. A child that was destroyed or left behind is still in the table, which is how its
  // use gets noticed below.
  HttpChild *C = ChildOf(This);
  if (C == nullptr) return nullptr;
  if (!C->Usable()) {
    C->Server.Fault("Http: a call on a child that was destroyed or belongs to an earlier run");
    return nullptr;
  }
  return C;
}

// The same for a call that counts as a service call.
HttpChild *Served(EFI_HTTP_PROTOCOL *This) {
  HttpChild *C = Usable(This);
  // Counted before the caller checks its other arguments, so a refused call counts as well. Poll
  // goes through Usable instead and counts a call only when its first pass completes a token.
  if (C != nullptr) C->Server.M.ServiceCalls++;
  return C;
}

std::string Text(const CHAR8 *Chars) {
  return Chars == nullptr ? std::string() : reinterpret_cast<const char *>(Chars);
}

// Needs a message that passed ValidRequest: the URL and the header array are followed unchecked.
// The strings are copied, so the record does not depend on the caller's buffers afterwards.
HttpRequestRecord Recorded(const HttpChild &C, const EFI_HTTP_MESSAGE &Message) {
  HttpRequestRecord Record;
  const EFI_HTTP_REQUEST_DATA &Data = *Message.Data.Request;
  for (const CHAR16 *Char = Data.Url; *Char != 0; Char++) Record.Url.push_back(*Char);
  Record.Method = Data.Method;
  for (UINTN Index = 0; Index < Message.HeaderCount; Index++) {
    Record.Headers.push_back({Text(Message.Headers[Index].FieldName), Text(Message.Headers[Index].FieldValue)});
  }
  Record.Time = C.Server.M.Time.Now();
  Record.Child = C.Handle;
  return Record;
}

bool ValidRequest(const EFI_HTTP_TOKEN *Token) {
  if (Token == nullptr || Token->Event == nullptr || Token->Message == nullptr) return false;
  const EFI_HTTP_MESSAGE &Message = *Token->Message;
  if (Message.Data.Request == nullptr || Message.Data.Request->Url == nullptr) return false;
  return Message.HeaderCount == 0 || Message.Headers != nullptr;
}

std::optional<uint64_t> After(uint64_t Now, std::optional<uint64_t> Delay) {
  if (!Delay) return std::nullopt;
  // Unsigned addition wraps, so a sum below Now means overflow and is held at the maximum: with
  // Now at UINT64_MAX - 5 and a delay of 10 the sum would be 4. No delay at all stays nullopt, a
  // token that never falls due.
  return Now + *Delay < Now ? UINT64_MAX : Now + *Delay;
}

EFI_STATUS EFIAPI GetModeData(EFI_HTTP_PROTOCOL *This, EFI_HTTP_CONFIG_DATA *Data) {
  HttpChild *C = Served(This);
  if (C == nullptr || Data == nullptr) return EFI_INVALID_PARAMETER;
  if (!C->Configured) return EFI_NOT_STARTED;
  // The caller's node pointer is saved because the struct copy replaces it with the pointer to the
  // child's own Ipv4. A NULL node is accepted and just leaves the address out.
  EFI_HTTPv4_ACCESS_POINT *Node = Data->AccessPoint.IPv4Node;
  *Data = C->Config;
  Data->AccessPoint.IPv4Node = Node;
  if (Node != nullptr) *Node = C->Ipv4;
  return EFI_SUCCESS;
}

EFI_STATUS Reconfigure(HttpChild &C, const EFI_HTTP_CONFIG_DATA *Data) {
  if (Data == nullptr) {
    // Pending tokens are signalled with EFI_ABORTED before the answer and the configured state go.
    // A NULL Data succeeds on an unconfigured child too.
    Abort(C, nullptr);
    C.Answer.reset();
    C.Configured = false;
    return EFI_SUCCESS;
  }
  if (Data->LocalAddressIsIPv6) return C.Server.M.Unsupported("Http.Configure for IPv6");
  if (Data->HttpVersion >= HttpVersionUnsupported || Data->AccessPoint.IPv4Node == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Tested after the arguments, so bad data on a configured child gives EFI_INVALID_PARAMETER. The
  // scripted fault comes last and leaves the child unconfigured.
  if (C.Configured) return EFI_ALREADY_STARTED;
  if (EFI_ERROR(C.Server.Faults.Configure)) return C.Server.Faults.Configure;
  C.Config = *Data;
  C.Ipv4 = *Data->AccessPoint.IPv4Node;
  // The copied config still points at the caller's node, which may not outlive this call, so it is
  // redirected to the child's copy.
  C.Config.AccessPoint.IPv4Node = &C.Ipv4;
  C.Configured = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Configure(EFI_HTTP_PROTOCOL *This, EFI_HTTP_CONFIG_DATA *Data) {
  HttpChild *C = Served(This);
  if (C == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = Reconfigure(*C, Data);
  // Refused calls are recorded too, with their status. For a NULL Data the fields between the
  // first and the status keep these initial values.
  HttpConfigureRecord Record{Data == nullptr, HttpVersion10, 0, FALSE, FALSE, Status};
  if (Data != nullptr) {
    Record.Version = Data->HttpVersion;
    Record.TimeOutMillisec = Data->TimeOutMillisec;
    Record.LocalAddressIsIPv6 = Data->LocalAddressIsIPv6;
    // AccessPoint is a union, so its IPv4 pointer is read only when the data is not for IPv6.
    Record.UseDefaultAddress = !Data->LocalAddressIsIPv6 && Data->AccessPoint.IPv4Node != nullptr &&
                               Data->AccessPoint.IPv4Node->UseDefaultAddress;
  }
  C->Server.Configures.push_back(Record);
  return Status;
}

EFI_STATUS EFIAPI Request(EFI_HTTP_PROTOCOL *This, EFI_HTTP_TOKEN *Token) {
  HttpChild *C = Served(This);
  if (C == nullptr || !ValidRequest(Token)) return EFI_INVALID_PARAMETER;
  if (!C->Configured) return EFI_NOT_STARTED;
  if (C->FindPending(Token) != nullptr) return EFI_ACCESS_DENIED;
  if (C->Nic.InForce().Address == kNoAddress) return EFI_NO_MAPPING;
  if (Token->Message->Data.Request->Method != HttpMethodGet) {
    return C->Server.M.Unsupported("Http.Request with a method other than GET");
  }
  HttpServer::State &S = C->Server;
  // Recorded before the script is consulted, so a request the script refuses still shows up in
  // Requests.
  S.Requests.push_back(Recorded(*C, *Token->Message));
  HttpExchange Script = S.NextExchange(S.Requests.back());
  // Dropped before the script's status is checked: after a refused request, Response finds no
  // answer and returns EFI_NOT_STARTED. Tokens still pending on the old answer share its ownership
  // and keep it alive.
  C->Answer.reset();
  if (EFI_ERROR(Script.RequestStatus)) return Script.RequestStatus;
  uint64_t Now = S.M.Time.Now();
  std::optional<uint64_t> Due = After(Now, Script.RequestDelay);
  C->Answer = MakeAnswer(S, S.Requests.back(), std::move(Script));
  C->Answer->RequestDue = Due;
  // The pending token and the child share one answer, so when the request token fails or is
  // cancelled, the Failed mark set there stops later Response calls.
  Enqueue(*C, Token, HttpTokenKind::Request, Due, C->Answer);
  return EFI_SUCCESS;
}

// The call fails at once, leaving the message in the shape the script chose.
EFI_STATUS Fail(HttpChild &C, EFI_HTTP_TOKEN &Token, const HttpCallFailure &Failure) {
  EFI_HTTP_MESSAGE &Message = *Token.Message;
  // Written before the shape is applied, so the caller's response data holds the status code even
  // when the token loses its message.
  if (Failure.StatusCode && Message.Data.Response != nullptr) Message.Data.Response->StatusCode = *Failure.StatusCode;
  switch (Failure.Shape) {
    case HttpFailureShape::MessageKept: break;
    case HttpFailureShape::MessageCleared: Token.Message = nullptr; break;
    case HttpFailureShape::BodyLengthZeroed: Message.BodyLength = 0; break;
  }
  // The token can be signalled although the call itself returns an error. Without SignalToken its
  // Status is left untouched.
  if (Failure.SignalToken) Finish(C, Token, Failure.Status);
  return Failure.Status;
}

// The driver turns an answer with an error status into a failure of the first Response call.
bool RefusedByTheDriver(const HttpAnswer &A) {
  return A.Script.ErrorStatusFailsResponse && !A.HeadersDelivered && A.StatusCode >= HTTP_STATUS_400_BAD_REQUEST &&
         A.StatusCode <= HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED;
}

HttpCallFailure ErrorAnswerFailure(EFI_HTTP_STATUS_CODE StatusCode) {
  HttpCallFailure Failure;
  Failure.Status = EFI_HTTP_ERROR;
  Failure.StatusCode = StatusCode;
  Failure.SignalToken = true;
  return Failure;
}

EFI_STATUS EFIAPI Response(EFI_HTTP_PROTOCOL *This, EFI_HTTP_TOKEN *Token) {
  HttpChild *C = Served(This);
  if (C == nullptr) return EFI_INVALID_PARAMETER;
  // Counts calls on a usable child before the token is checked, so invalid ones are included.
  C->Server.ResponseCalls++;
  if (Token == nullptr || Token->Event == nullptr || Token->Message == nullptr) return EFI_INVALID_PARAMETER;
  if (!C->Configured || C->Answer == nullptr || C->Answer->Failed) return EFI_NOT_STARTED;
  if (C->FindPending(Token) != nullptr) return EFI_ACCESS_DENIED;
  HttpAnswer &A = *C->Answer;
  uint64_t Now = C->Server.M.Time.Now();
  // Tells whether an earlier Response token is waiting. That one will receive the carried-over
  // bytes, so a further call has to take its own call of the script.
  bool Reading = std::any_of(C->Pending.begin(), C->Pending.end(),
                             [](const HttpPending &P) { return P.Kind == HttpTokenKind::Response; });
  // The rest of a scripted piece is in the driver already: the next Poll hands it out.
  if (A.CarriedOver > 0 && !Reading) {
    // No call of the script is used up. If a scripted piece of 1000 bytes met a 600-byte buffer,
    // 400 are carried over and this token gets them, though not before the request token is due.
    Enqueue(*C, Token, HttpTokenKind::Response, std::max(Now, A.RequestDue.value_or(Now)), C->Answer);
    return EFI_SUCCESS;
  }
  HttpCall Call = A.TakeCall();
  // A failure the script asks for takes precedence. The refusal applies only to the first scripted
  // call, and marking the answer Failed makes later Response calls return EFI_NOT_STARTED.
  if (!Call.Failure && A.ScriptedCalls == 1 && RefusedByTheDriver(A)) {
    Call.Failure = ErrorAnswerFailure(A.StatusCode);
    A.Failed = EFI_HTTP_ERROR;
  }
  if (Call.Failure) {
    // This path skips Enqueue, which otherwise notes the token's kind for Cancel.
    C->Seen[Token] = HttpTokenKind::Response;
    return Fail(*C, *Token, *Call.Failure);
  }
  std::optional<uint64_t> Due = After(Now, Call.Delay);
  // A response cannot overtake its request: at time 100 with a delay of 50 and a request due at
  // 200, the token is due at 200, not 150. If either time is missing, it never falls due.
  if (!A.RequestDue) Due.reset();
  if (Due) Due = std::max(*Due, *A.RequestDue);
  Enqueue(*C, Token, HttpTokenKind::Response, Due, C->Answer, Call);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Cancel(EFI_HTTP_PROTOCOL *This, EFI_HTTP_TOKEN *Token) {
  HttpChild *C = Served(This);
  if (C == nullptr) return EFI_INVALID_PARAMETER;
  if (!C->Configured) return EFI_NOT_STARTED;
  auto Known = C->Seen.find(Token);
  // Seen outlives completion, so a late cancel is still recorded with the right kind; an unknown
  // token counts as a request. The kind is read before Abort because a notify function may call
  // the protocol and change the map.
  HttpTokenKind Kind = Known == C->Seen.end() ? HttpTokenKind::Request : Known->second;
  bool WasPending = Abort(*C, Token);
  // A NULL token means all of them and succeeds even when nothing was pending.
  EFI_STATUS Status = WasPending || Token == nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
  C->Server.Cancels.push_back(HttpCancelRecord{Kind, WasPending, Status, C->Server.M.Time.Now()});
  return Status;
}

EFI_STATUS EFIAPI Poll(EFI_HTTP_PROTOCOL *This) {
  HttpChild *C = Usable(This);
  if (C == nullptr) return EFI_INVALID_PARAMETER;
  Machine::Impl &M = C->Server.M;
  // A poll that finds nothing is no progress: many in a row with no time passing are a wait.
  if (!C->Configured) {
    M.Polls.Idle(nullptr, false);
    return EFI_NOT_STARTED;
  }
  if (CompleteDueOnNic(*C)) {
    M.ServiceCalls++;
  } else if (M.Polls.Idle(nullptr, false)) {
    // When Idle returns true, the due tokens are looked for once more within the same Poll.
    CompleteDueOnNic(*C);
  }
  return EFI_SUCCESS;
}

}  // namespace

// The same functions serve each child and find theirs through This.
void FillHttpProtocol(EFI_HTTP_PROTOCOL &Protocol) {
  Protocol.GetModeData = GetModeData;
  Protocol.Configure = Configure;
  Protocol.Request = Request;
  Protocol.Cancel = Cancel;
  Protocol.Response = Response;
  Protocol.Poll = Poll;
}

}  // namespace sim
