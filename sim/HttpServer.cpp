// The machine's web server: its face to the tests, its children, and the end of a run.
#include <algorithm>
#include <mutex>

#include "sim/HttpState.h"

namespace sim {

namespace {

// Guards the interface table, which all servers of the process share. It does not guard the
// children the table points to.
std::mutex gMutex;

// Every child of every server that lives, by its protocol interface.
std::unordered_map<const EFI_HTTP_PROTOCOL *, HttpChild *> &Interfaces() {
  // Allocated and not deleted, so the table still exists if a server is destroyed while the
  // process tears down its statics.
  static auto *Owners = new std::unordered_map<const EFI_HTTP_PROTOCOL *, HttpChild *>;
  return *Owners;
}

}  // namespace

HttpChild *ChildOf(const EFI_HTTP_PROTOCOL *This) {
  std::lock_guard<std::mutex> Lock(gMutex);
  auto Found = Interfaces().find(This);
  return Found == Interfaces().end() ? nullptr : Found->second;
}

// The result points into the Pending vector and is good only until that list changes.
HttpPending *HttpChild::FindPending(const EFI_HTTP_TOKEN *Token) {
  auto Found = std::find_if(Pending.begin(), Pending.end(), [Token](const HttpPending &P) { return P.Token == Token; });
  return Found == Pending.end() ? nullptr : &*Found;
}

HttpServer::State::~State() {
  std::lock_guard<std::mutex> Lock(gMutex);
  // The destructor body runs before the members are destroyed, so the table loses its pointers
  // while the children still exist.
  for (const auto &Child : Children) Interfaces().erase(&Child->Protocol);
}

HttpChild &HttpServer::State::NewChild(Nic::State &Nic) {
  // Each child has its own allocation: its Protocol address is both the table key and what the
  // application holds, so it must not move.
  Children.push_back(std::make_unique<HttpChild>(*this, Nic));
  HttpChild &C = *Children.back();
  FillHttpProtocol(C.Protocol);
  // With this fault the child still gets a handle of its own, so ChildOn finds it and it can be
  // destroyed as usual.
  if (Faults.ChildWithoutProtocol) {
    C.Handle = M.Handles.NewHandle();
  } else {
    M.Handles.Install(&C.Handle, &gEfiHttpProtocolGuid, &C.Protocol, false);
  }
  ChildrenCreated++;
  std::lock_guard<std::mutex> Lock(gMutex);
  Interfaces()[&C.Protocol] = &C;
  return C;
}

HttpChild *HttpServer::State::ChildOn(EFI_HANDLE Handle) {
  for (const auto &C : Children) {
    // Gone children stay in the list with their old handle value, so they have to be passed over
    // here.
    if (C->Usable() && C->Handle == Handle) return C.get();
  }
  return nullptr;
}

void HttpServer::State::Destroy(HttpChild &C) {
  // Tokens are aborted while the child is still usable, so a notify function that calls the
  // protocol meets a live child. The object itself stays in the list.
  Abort(C, nullptr);
  C.Answer.reset();
  C.Destroyed = true;
  ChildrenDestroyed++;
  M.Handles.RemoveHandle(C.Handle);
}

void HttpServer::State::EndRun() {
  for (const auto &C : Children) {
    if (!C->Usable()) continue;
    // Tokens are dropped without a signal, unlike in Destroy. ChildrenDestroyed is not raised
    // either, so LiveChildren goes on counting a child that a run left behind.
    C->Pending.clear();
    C->Answer.reset();
    C->Abandoned = true;
    M.Handles.RemoveHandle(C->Handle);
  }
}

// The first script for this request: one kept for it by its Range, else the first kept for
// no request in particular.
HttpExchange HttpServer::State::NextExchange(const HttpRequestRecord &Request) {
  auto Kept = [](const HttpExchange &E) { return E.ForRange || E.ForRangeEnd; };
  auto Found = std::find_if(Scripts.begin(), Scripts.end(),
                            [&](const HttpExchange &E) { return Kept(E) && ScriptApplies(E, Request); });
  // With a general script queued ahead of one kept for a range, a request matching that range gets
  // the second and another request the first. A kept script that does not apply stays queued.
  if (Found == Scripts.end()) Found = std::find_if(Scripts.begin(), Scripts.end(), [&](const HttpExchange &E) { return !Kept(E); });
  if (Found == Scripts.end()) return HttpExchange{};
  // A script serves one request: it is moved out before its slot is erased.
  HttpExchange Next = std::move(*Found);
  Scripts.erase(Found);
  return Next;
}

std::optional<std::string> HttpRequestRecord::Header(const std::string &Name) const {
  for (const HttpHeaderLine &Line : Headers) {
    // Names are compared with their case, and the first match wins.
    if (Line.Name == Name) return Line.Value;
  }
  return std::nullopt;
}

HttpServer::HttpServer(std::unique_ptr<State> S) : state_(std::move(S)) {}
HttpServer::~HttpServer() = default;

void HttpServer::AddFile(const std::u16string &Url, std::vector<uint8_t> Bytes) {
  state_->Files[Url] = std::move(Bytes);
}

void HttpServer::RemoveFile(const std::u16string &Url) { state_->Files.erase(Url); }
void HttpServer::Script(HttpExchange Exchange) { state_->Scripts.push_back(std::move(Exchange)); }
size_t HttpServer::ScriptsLeft() const { return state_->Scripts.size(); }
void HttpServer::SetFaults(const HttpFaults &Faults) { state_->Faults = Faults; }
const std::vector<HttpRequestRecord> &HttpServer::Requests() const { return state_->Requests; }
const std::vector<HttpConfigureRecord> &HttpServer::Configures() const { return state_->Configures; }
const std::vector<HttpCancelRecord> &HttpServer::Cancels() const { return state_->Cancels; }
size_t HttpServer::ResponseCalls() const { return state_->ResponseCalls; }
size_t HttpServer::ChildrenCreated() const { return state_->ChildrenCreated; }
size_t HttpServer::LiveChildren() const { return state_->ChildrenCreated - state_->ChildrenDestroyed; }
const std::vector<std::string> &HttpServer::Faults() const { return state_->FaultTexts; }

HttpServer &Http(Machine &M) {
  Machine::Impl &Inside = M.Internals();
  if (Inside.Web == nullptr) {
    // Created on first use. The run-end callback is registered only here, so EndRun is called once
    // per run end however often Http is called.
    Inside.Web = std::make_shared<HttpServer>(std::make_unique<HttpServer::State>(Inside));
    HttpServer::State *S = &Inside.Web->Inside();
    Inside.AtRunEnd.push_back([S] { S->EndRun(); });
  }
  return *Inside.Web;
}

}  // namespace sim
