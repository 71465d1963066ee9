// Tokens of an HTTP child between their call and their completion: what a completion writes
// into the caller's message, when it happens (in Poll, at or after the token's due time),
// and cancelling.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/HttpState.h"

namespace sim {

namespace {

// A pool string of its own, the way the caller frees it.
CHAR8 *PoolString(Pool &Memory, const std::string &Text) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(Memory.Allocate(EfiBootServicesData, Text.size() + 1, &Buffer))) return nullptr;
  std::memcpy(Buffer, Text.c_str(), Text.size() + 1);
  return static_cast<CHAR8 *>(Buffer);
}

void FreeHeaders(Pool &Memory, EFI_HTTP_HEADER *Headers, size_t Count) {
  for (size_t Index = 0; Index < Count; Index++) {
    if (Headers[Index].FieldName != nullptr) Memory.Free(Headers[Index].FieldName);
    if (Headers[Index].FieldValue != nullptr) Memory.Free(Headers[Index].FieldValue);
  }
  Memory.Free(Headers);
}

// The header array of the answer in pool memory; EFI_OUT_OF_RESOURCES leaves nothing allocated.
EFI_STATUS GiveHeaders(Pool &Memory, const HttpAnswer &A, EFI_HTTP_MESSAGE &Message) {
  size_t Count = A.Headers.size();
  VOID *Buffer = nullptr;
  if (EFI_ERROR(Memory.Allocate(EfiBootServicesData, Count * sizeof(EFI_HTTP_HEADER), &Buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Headers = static_cast<EFI_HTTP_HEADER *>(Buffer);
  std::memset(Headers, 0, Count * sizeof(EFI_HTTP_HEADER));
  for (size_t Index = 0; Index < Count; Index++) {
    Headers[Index].FieldName = PoolString(Memory, A.Headers[Index].Name);
    Headers[Index].FieldValue = PoolString(Memory, A.Headers[Index].Value);
    if (Headers[Index].FieldName == nullptr || Headers[Index].FieldValue == nullptr) {
      FreeHeaders(Memory, Headers, Count);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  Message.Headers = Headers;
  Message.HeaderCount = Count;
  return EFI_SUCCESS;
}

// The size of the next piece for a caller that offers Offered bytes; the rest of a scripted
// piece is kept for the next call.
size_t TakePiece(HttpAnswer &A, const HttpCall &Call, size_t Offered) {
  size_t Left = A.Body.size() - A.Delivered;
  size_t Piece = A.CarriedOver > 0 ? A.CarriedOver : std::min(Call.Size == kWholeBuffer ? Offered : Call.Size, Left);
  size_t Given = std::min(Piece, Offered);
  A.CarriedOver = Piece - Given;
  return Given;
}

// The piece into the caller's body buffer, only while that is pool memory still allocated.
void WriteBody(HttpChild &C, const HttpAnswer &A, size_t From, size_t Piece, EFI_HTTP_MESSAGE &Message) {
  if (Piece == 0) return;
  if (!C.Server.M.Memory.Covers(Message.Body, Piece)) {
    char Text[160];
    std::snprintf(Text, sizeof(Text), "Http.Response: %zu bytes not written, the body buffer %p is no live pool memory",
                  Piece, Message.Body);
    C.Server.Fault(Text);
    return;
  }
  std::memcpy(Message.Body, A.Body.data() + From, Piece);
}

void CompleteResponse(HttpChild &C, HttpPending &Item) {
  EFI_HTTP_TOKEN &Token = *Item.Token;
  HttpAnswer &A = *Item.Answer;
  if (A.Failed) return Finish(C, Token, *A.Failed);
  EFI_HTTP_MESSAGE *Message = Token.Message;
  if (Message == nullptr) {
    C.Server.Fault("Http.Response: the token's message was taken away before it completed");
    return Finish(C, Token, EFI_ABORTED);
  }
  if (!A.HeadersDelivered) {
    if (Message->Data.Response != nullptr) Message->Data.Response->StatusCode = A.StatusCode;
    if (EFI_ERROR(GiveHeaders(C.Server.M.Memory, A, *Message))) return Finish(C, Token, EFI_OUT_OF_RESOURCES);
    A.HeadersDelivered = true;
  }
  size_t From = A.Delivered;
  size_t Piece = TakePiece(A, Item.Call, Message->BodyLength);
  A.Delivered += Piece;
  WriteBody(C, A, From, Piece, *Message);
  Message->BodyLength = Piece;
  Finish(C, Token, Item.Call.TokenStatus);
}

void Complete(HttpChild &C, HttpPending &Item) {
  if (Item.Kind == HttpTokenKind::Response) return CompleteResponse(C, Item);
  EFI_STATUS Status = Item.Answer->Script.RequestTokenStatus;
  if (EFI_ERROR(Status)) Item.Answer->Failed = Status;
  Finish(C, *Item.Token, Status);
}

}  // namespace

void Enqueue(HttpChild &C, EFI_HTTP_TOKEN *Token, HttpTokenKind Kind, std::optional<uint64_t> Due,
             std::shared_ptr<HttpAnswer> Answer, HttpCall Call) {
  C.Seen[Token] = Kind;
  C.Pending.push_back(HttpPending{Token, Kind, Due, std::move(Answer), Call});
}

bool CompleteDue(HttpChild &C) {
  bool Completed = false;
  for (;;) {
    uint64_t Now = C.Server.M.Time.Now();
    auto Due = std::find_if(C.Pending.begin(), C.Pending.end(),
                            [Now](const HttpPending &P) { return P.Due.has_value() && *P.Due <= Now; });
    if (Due == C.Pending.end()) return Completed;
    // A keep-alive connection with nothing more to say: the call waits for ever.
    if (Due->Kind == HttpTokenKind::Response && !Due->Answer->Failed && Due->Answer->Finished()) {
      Due->Due.reset();
      continue;
    }
    // Off the list first: the event's notify function may call the protocol again.
    HttpPending Item = std::move(*Due);
    C.Pending.erase(Due);
    Complete(C, Item);
    Completed = true;
  }
}

bool CompleteDueOnNic(HttpChild &C) {
  bool Completed = false;
  // By index: a notify function may create a child, which the deque keeps in place.
  for (size_t Index = 0; Index < C.Server.Children.size(); Index++) {
    HttpChild &Other = *C.Server.Children[Index];
    if (Other.Usable() && Other.Configured && &Other.Nic == &C.Nic) Completed = CompleteDue(Other) || Completed;
  }
  return Completed;
}

void Finish(HttpChild &C, EFI_HTTP_TOKEN &Token, EFI_STATUS Status) {
  Token.Status = Status;
  Events &Ev = C.Server.M.Ev;
  if (Ev.Find(Token.Event) == nullptr) {
    C.Server.Fault("Http: the event of a completed token is not an open event");
    return;
  }
  Ev.Signal(Token.Event);
}

bool Abort(HttpChild &C, const EFI_HTTP_TOKEN *Token) {
  std::vector<HttpPending> Taken;
  auto Chosen = [Token](const HttpPending &P) { return Token == nullptr || P.Token == Token; };
  std::copy_if(C.Pending.begin(), C.Pending.end(), std::back_inserter(Taken), Chosen);
  C.Pending.erase(std::remove_if(C.Pending.begin(), C.Pending.end(), Chosen), C.Pending.end());
  for (HttpPending &Item : Taken) {
    if (Item.Kind == HttpTokenKind::Request) Item.Answer->Failed = EFI_ABORTED;
    Finish(C, *Item.Token, EFI_ABORTED);
  }
  return !Taken.empty();
}

}  // namespace sim
