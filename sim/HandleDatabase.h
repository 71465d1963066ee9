// The handle database of the simulated machine: handles in creation order, the protocol
// interfaces on them, who opened them, and the registrations for new protocol interfaces.
// An EFI_HANDLE is the address of a HandleRecord; a removed handle keeps its memory, so a
// stale EFI_HANDLE is refused rather than taken for a newer one.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Uefi.h"
#include "sim/Events.h"
#include "sim/Guid.h"
#include "sim/Pool.h"

namespace sim {

struct OpenRecord {
  EFI_HANDLE Agent;
  EFI_HANDLE Controller;
  UINT32 Attributes;
  UINT32 Count;
};

struct ProtocolEntry {
  EFI_GUID Guid;
  VOID *Interface;
  bool FromApplication;
  std::vector<OpenRecord> Opens;
};

struct HandleRecord {
  bool Alive = true;
  bool Persistent = false;             // stays without protocols (made by Machine::NewHandle)
  std::list<ProtocolEntry> Protocols;  // a list: the GUIDs' addresses stay put
};

struct NotifyRegistration {
  EFI_GUID Guid;
  EFI_EVENT Event;
  std::deque<EFI_HANDLE> Fresh;  // handles with a new interface, not returned yet
  bool FromApplication;
};

class HandleDatabase {
 public:
  HandleDatabase(Pool &Memory, Events &Ev);
  HandleDatabase(const HandleDatabase &) = delete;
  HandleDatabase &operator=(const HandleDatabase &) = delete;

  // --- for the machine and its parts -------------------------------------------------
  EFI_HANDLE NewHandle();  // persistent
  void RemoveHandle(EFI_HANDLE Handle);
  bool IsHandle(EFI_HANDLE Handle) const;
  VOID *Find(EFI_HANDLE Handle, const EFI_GUID &Guid) const;
  std::vector<EFI_HANDLE> Handles() const;  // alive, in creation order
  // The end of a run: what the image installed or registered goes.
  void RemoveApplicationEntries();

  // --- protocol handler services -----------------------------------------------------
  EFI_STATUS Install(EFI_HANDLE *Handle, const EFI_GUID *Protocol, VOID *Interface, bool FromApplication);
  EFI_STATUS Reinstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *OldInterface, VOID *NewInterface);
  EFI_STATUS Uninstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface);
  EFI_STATUS Open(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE Agent,
                  EFI_HANDLE Controller, UINT32 Attributes);
  EFI_STATUS Close(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE Agent, EFI_HANDLE Controller);
  EFI_STATUS OpenInformation(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries,
                             UINTN *Count);
  EFI_STATUS ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count);
  EFI_STATUS RegisterNotify(const EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration, bool FromApplication);
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                          UINTN *BufferSize, EFI_HANDLE *Buffer);
  EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                UINTN *Count, EFI_HANDLE **Buffer);
  EFI_STATUS LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  EFI_STATUS LocateDevicePath(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device);

 private:
  HandleRecord *Record(EFI_HANDLE Handle) const;  // NULL unless alive
  static ProtocolEntry *Entry(HandleRecord &Record, const EFI_GUID &Guid);
  void Announce(EFI_HANDLE Handle, const EFI_GUID &Guid);
  void DropIfEmpty(HandleRecord *Record);
  NotifyRegistration *Registration(VOID *Key) const;
  // The handles of a search; for ByRegisterNotify the next one only, taken off its queue when Take.
  EFI_STATUS Search(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey, bool Take,
                    std::vector<EFI_HANDLE> *Found);

  Pool &memory_;
  Events &events_;
  std::vector<std::unique_ptr<HandleRecord>> handles_;
  std::unordered_map<const VOID *, HandleRecord *> alive_;
  std::vector<std::unique_ptr<NotifyRegistration>> registrations_;
};

}  // namespace sim
