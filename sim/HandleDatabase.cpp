// Handles and the protocol interfaces on them: installing, removing, opening, closing.
#include "sim/HandleDatabase.h"

#include <algorithm>

namespace sim {

namespace {

// An open with either bit holds the interface: while it lasts, Reinstall and Uninstall are refused
// and Open turns other held opens away.
constexpr UINT32 kHeldAttributes = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;

}  // namespace

HandleDatabase::HandleDatabase(Pool &Memory, Events &Ev) : memory_(Memory), events_(Ev) {}

// Looks the handle up as a key and never dereferences it, so any stray pointer value can be passed
// in. Alive and the alive_ map must change together, because Handles() goes by the flag and this
// lookup by the map.
HandleRecord *HandleDatabase::Record(EFI_HANDLE Handle) const {
  auto Found = alive_.find(Handle);
  return Found == alive_.end() ? nullptr : Found->second;
}

ProtocolEntry *HandleDatabase::Entry(HandleRecord &Record, const EFI_GUID &Guid) {
  for (ProtocolEntry &E : Record.Protocols) {
    if (SameGuid(E.Guid, Guid)) return &E;
  }
  return nullptr;
}

// Persistent keeps DropIfEmpty from retiring this handle when its last protocol goes; only
// RemoveHandle ends it.
EFI_HANDLE HandleDatabase::NewHandle() {
  handles_.push_back(std::make_unique<HandleRecord>());
  HandleRecord *R = handles_.back().get();
  R->Persistent = true;
  alive_[R] = R;
  return R;
}

// Takes the protocols away without asking whether someone holds them open, unlike Uninstall. The
// record stays in handles_, so its address is not given to a later handle. An unknown or already
// removed handle is ignored.
void HandleDatabase::RemoveHandle(EFI_HANDLE Handle) {
  HandleRecord *R = Record(Handle);
  if (R == nullptr) return;
  R->Protocols.clear();
  R->Alive = false;
  alive_.erase(R);
}

bool HandleDatabase::IsHandle(EFI_HANDLE Handle) const { return Record(Handle) != nullptr; }

// NULL can mean a dead handle, a missing protocol or an entry installed with a NULL interface.
// Install tells the last two apart by using Entry instead.
VOID *HandleDatabase::Find(EFI_HANDLE Handle, const EFI_GUID &Guid) const {
  HandleRecord *R = Record(Handle);
  ProtocolEntry *E = R == nullptr ? nullptr : Entry(*R, Guid);
  return E == nullptr ? nullptr : E->Interface;
}

std::vector<EFI_HANDLE> HandleDatabase::Handles() const {
  std::vector<EFI_HANDLE> Result;
  for (const auto &R : handles_) {
    if (R->Alive) Result.push_back(R.get());
  }
  return Result;
}

// Ends a handle that Install created once its last protocol is gone. It leaves handles_ alone,
// which lets RemoveApplicationEntries call it while walking that vector.
void HandleDatabase::DropIfEmpty(HandleRecord *Record) {
  if (Record->Persistent || !Record->Protocols.empty()) return;
  Record->Alive = false;
  alive_.erase(Record);
}

// Entries go even when they are held open, since the check in Uninstall is not made here. A handle
// that also carries entries from outside the application stays alive with those.
void HandleDatabase::RemoveApplicationEntries() {
  for (const auto &R : handles_) {
    if (!R->Alive) continue;
    R->Protocols.remove_if([](const ProtocolEntry &E) { return E.FromApplication; });
    DropIfEmpty(R.get());
  }
  registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                      [](const std::unique_ptr<NotifyRegistration> &N) { return N->FromApplication; }),
                       registrations_.end());
}

EFI_STATUS HandleDatabase::Install(EFI_HANDLE *Handle, const EFI_GUID *Protocol, VOID *Interface,
                                   bool FromApplication) {
  if (Handle == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  HandleRecord *R;
  // A NULL *Handle asks for a new handle. It is not persistent, so it lives only as long as it has
  // a protocol.
  if (*Handle == nullptr) {
    handles_.push_back(std::make_unique<HandleRecord>());
    R = handles_.back().get();
    alive_[R] = R;
  } else {
    R = Record(*Handle);
    // A handle carries at most one entry per GUID; a second install of the same GUID is refused
    // before anything changes.
    if (R == nullptr || Entry(*R, *Protocol) != nullptr) return EFI_INVALID_PARAMETER;
  }
  R->Protocols.push_back(ProtocolEntry{*Protocol, Interface, FromApplication, {}});
  *Handle = R;
  // The entry and *Handle are in place before the events are signalled, so whoever reacts can
  // already find the interface.
  Announce(R, *Protocol);
  return EFI_SUCCESS;
}

// Swaps the pointer inside the existing entry, so the entry keeps its place, its GUID address and
// its remaining open records. Registrations hear of it as they would of a new install.
EFI_STATUS HandleDatabase::Reinstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *OldInterface,
                                     VOID *NewInterface) {
  HandleRecord *R = Record(Handle);
  if (R == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  ProtocolEntry *E = Entry(*R, *Protocol);
  // OldInterface must match what is installed now; a caller with an outdated pointer gets
  // EFI_NOT_FOUND and changes nothing.
  if (E == nullptr || E->Interface != OldInterface) return EFI_NOT_FOUND;
  for (const OpenRecord &O : E->Opens) {
    if ((O.Attributes & kHeldAttributes) != 0) return EFI_ACCESS_DENIED;
  }
  E->Interface = NewInterface;
  Announce(Handle, *Protocol);
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::Uninstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface) {
  HandleRecord *R = Record(Handle);
  if (R == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  ProtocolEntry *E = Entry(*R, *Protocol);
  if (E == nullptr || E->Interface != Interface) return EFI_NOT_FOUND;
  for (const OpenRecord &O : E->Opens) {
    if ((O.Attributes & kHeldAttributes) != 0) return EFI_ACCESS_DENIED;
  }
  // Compares addresses to remove exactly the entry checked above. Opens that do not hold the
  // interface vanish with it, and R may be retired by the next step.
  R->Protocols.remove_if([E](const ProtocolEntry &Candidate) { return &Candidate == E; });
  DropIfEmpty(R);
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::Open(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE Agent,
                                EFI_HANDLE Controller, UINT32 Attributes) {
  HandleRecord *R = Record(Handle);
  if (R == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  // Attributes is matched as a whole value, not bit by bit: BY_DRIVER with EXCLUSIVE (0x10 | 0x20
  // = 0x30) is accepted, but GET_PROTOCOL with EXCLUSIVE (0x22) falls to the default and is
  // refused.
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
      break;
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      if (!IsHandle(Agent) || !IsHandle(Controller) || Controller == Handle) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!IsHandle(Agent) || !IsHandle(Controller)) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!IsHandle(Agent)) return EFI_INVALID_PARAMETER;
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  // A test only asks whether the protocol is there: Interface may be NULL and is never written,
  // and no open record is made.
  bool Testing = Attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
  if (Interface == nullptr && !Testing) return EFI_INVALID_PARAMETER;
  ProtocolEntry *E = Entry(*R, *Protocol);
  if (E == nullptr) {
    if (!Testing) *Interface = nullptr;
    return EFI_UNSUPPORTED;
  }
  if (Testing) return EFI_SUCCESS;
  // Say agent A holds the protocol BY_DRIVER. A asking for BY_DRIVER again gets the interface with
  // EFI_ALREADY_STARTED; A adding EXCLUSIVE, or another agent asking for either, gets
  // EFI_ACCESS_DENIED. The first held record decides, and as no second one is ever let in, an
  // entry has at most one.
  if ((Attributes & kHeldAttributes) != 0) {
    for (const OpenRecord &O : E->Opens) {
      if ((O.Attributes & kHeldAttributes) == 0) continue;
      bool Exclusive = ((O.Attributes | Attributes) & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0;
      if (O.Agent == Agent && !Exclusive) {
        *Interface = E->Interface;
        return EFI_ALREADY_STARTED;
      }
      return EFI_ACCESS_DENIED;
    }
  }
  // Repeating an identical open raises Count instead of adding a record. Held opens never get this
  // far a second time, so their Count stays 1.
  auto Same = std::find_if(E->Opens.begin(), E->Opens.end(), [&](const OpenRecord &O) {
    return O.Agent == Agent && O.Controller == Controller && O.Attributes == Attributes;
  });
  if (Same != E->Opens.end()) {
    Same->Count++;
  } else {
    E->Opens.push_back(OpenRecord{Agent, Controller, Attributes, 1});
  }
  *Interface = E->Interface;
  return EFI_SUCCESS;
}

// Drops each record of this agent and controller, whatever its attributes or Count: one Close
// undoes three identical opens. The controller must match exactly, so a NULL one matches only
// opens made with NULL.
EFI_STATUS HandleDatabase::Close(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE Agent, EFI_HANDLE Controller) {
  HandleRecord *R = Record(Handle);
  if (R == nullptr || Protocol == nullptr || !IsHandle(Agent)) return EFI_INVALID_PARAMETER;
  if (Controller != nullptr && !IsHandle(Controller)) return EFI_INVALID_PARAMETER;
  ProtocolEntry *E = Entry(*R, *Protocol);
  if (E == nullptr) return EFI_NOT_FOUND;
  size_t Before = E->Opens.size();
  E->Opens.erase(std::remove_if(E->Opens.begin(), E->Opens.end(),
                                [&](const OpenRecord &O) { return O.Agent == Agent && O.Controller == Controller; }),
                 E->Opens.end());
  return E->Opens.size() == Before ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// Hands out a snapshot in a pool buffer that becomes the caller's; later opens and closes do not
// show in it. The outputs are written only on success.
EFI_STATUS HandleDatabase::OpenInformation(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                           EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count) {
  HandleRecord *R = Record(Handle);
  if (R == nullptr || Protocol == nullptr || Entries == nullptr || Count == nullptr) return EFI_INVALID_PARAMETER;
  ProtocolEntry *E = Entry(*R, *Protocol);
  if (E == nullptr) return EFI_NOT_FOUND;
  VOID *Buffer = nullptr;
  if (EFI_ERROR(memory_.Allocate(EfiBootServicesData, E->Opens.size() * sizeof(**Entries), &Buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Out = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(Buffer);
  for (size_t Index = 0; Index < E->Opens.size(); Index++) {
    const OpenRecord &O = E->Opens[Index];
    Out[Index] = EFI_OPEN_PROTOCOL_INFORMATION_ENTRY{O.Agent, O.Controller, O.Attributes, O.Count};
  }
  *Entries = Out;
  *Count = E->Opens.size();
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count) {
  HandleRecord *R = Record(Handle);
  // A live handle without protocols, such as a fresh one from NewHandle, is refused here rather
  // than answered with a count of 0.
  if (R == nullptr || Buffer == nullptr || Count == nullptr || R->Protocols.empty()) return EFI_INVALID_PARAMETER;
  VOID *Memory = nullptr;
  if (EFI_ERROR(memory_.Allocate(EfiBootServicesData, R->Protocols.size() * sizeof(EFI_GUID *), &Memory))) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Out = static_cast<EFI_GUID **>(Memory);
  size_t Index = 0;
  // The array points at the GUIDs inside the entries, not at copies, so each pointer is good only
  // until its protocol is uninstalled.
  for (ProtocolEntry &E : R->Protocols) Out[Index++] = &E.Guid;
  *Buffer = Out;
  *Count = Index;
  return EFI_SUCCESS;
}

}  // namespace sim
