// Finding handles and interfaces: by protocol, by registration for new interfaces, by
// device path.
#include <cstring>

#include "sim/HandleDatabase.h"

namespace sim {

namespace {

// Byte offsets of the node boundaries of Path up to its first end node (the last offset is
// its length without that node). A node shorter than its header ends the path.
std::vector<size_t> NodeBoundaries(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  std::vector<size_t> Boundaries{0};
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
  size_t Offset = 0;
  for (;;) {
    // The length is little-endian in bytes 2 and 3. Nodes of 12 and 6 bytes before the end node
    // give the offsets 0, 12 and 18; an empty path gives just 0.
    const UINT8 *Node = Bytes + Offset;
    size_t Length = Node[2] | (Node[3] << 8);
    if (Node[0] == END_DEVICE_PATH_TYPE || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return Boundaries;
    Offset += Length;
    Boundaries.push_back(Offset);
  }
}

}  // namespace

// Queues the handle before signalling, so a listener that searches at once finds it. A handle
// announced twice, by Install and then Reinstall, is queued twice.
void HandleDatabase::Announce(EFI_HANDLE Handle, const EFI_GUID &Guid) {
  for (const auto &N : registrations_) {
    if (!SameGuid(N->Guid, Guid)) continue;
    N->Fresh.push_back(Handle);
    events_.Signal(N->Event);
  }
}

// Compares the key with known registrations without dereferencing it, so a key whose registration
// has been removed just yields NULL.
NotifyRegistration *HandleDatabase::Registration(VOID *Key) const {
  for (const auto &N : registrations_) {
    if (N.get() == Key) return N.get();
  }
  return nullptr;
}

EFI_STATUS HandleDatabase::RegisterNotify(const EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration,
                                          bool FromApplication) {
  // The new registration starts with an empty queue: interfaces installed earlier are not
  // reported, only those announced from now on.
  if (Protocol == nullptr || Registration == nullptr || events_.Find(Event) == nullptr) return EFI_INVALID_PARAMETER;
  registrations_.push_back(
      std::make_unique<NotifyRegistration>(NotifyRegistration{*Protocol, Event, {}, FromApplication}));
  *Registration = registrations_.back().get();
  return EFI_SUCCESS;
}

// Backs the three Locate calls that look up handles. An empty result is still EFI_SUCCESS, and the
// callers turn it into EFI_NOT_FOUND; errors stand for bad arguments or an unknown search type.
EFI_STATUS HandleDatabase::Search(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                  bool Take, std::vector<EFI_HANDLE> *Found) {
  switch (SearchType) {
    case AllHandles:
      *Found = Handles();
      return EFI_SUCCESS;
    case ByProtocol:
      if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
      for (EFI_HANDLE Handle : Handles()) {
        // Find gives NULL for an entry whose interface is NULL, so such a handle is left out.
        if (Find(Handle, *Protocol) != nullptr) Found->push_back(Handle);
      }
      return EFI_SUCCESS;
    case ByRegisterNotify: {
      // Handles whose interface has gone since they were queued are dropped first, even when Take
      // is false. Otherwise a removed handle at the front would block the fresh ones behind it.
      NotifyRegistration *N = Registration(SearchKey);
      if (N == nullptr) return EFI_INVALID_PARAMETER;
      while (!N->Fresh.empty() && Find(N->Fresh.front(), N->Guid) == nullptr) N->Fresh.pop_front();
      if (N->Fresh.empty()) return EFI_SUCCESS;
      Found->push_back(N->Fresh.front());
      if (Take) N->Fresh.pop_front();
      return EFI_SUCCESS;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
}

EFI_STATUS HandleDatabase::LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                        UINTN *BufferSize, EFI_HANDLE *Buffer) {
  if (BufferSize == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> Found;
  // Only peeks, so that a registration's handle stays queued if the caller's buffer proves too
  // small and the call is repeated.
  EFI_STATUS Status = Search(SearchType, Protocol, SearchKey, false, &Found);
  if (EFI_ERROR(Status)) return Status;
  if (Found.empty()) {
    *BufferSize = 0;
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  // With three handles of 8 bytes each, a size of 16 is answered with 24 and EFI_BUFFER_TOO_SMALL.
  // This comes before the Buffer check, so a first call may pass size 0 and a NULL Buffer to learn
  // the size.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
  // Now that the call will succeed, the handle leaves the queue. Found gains it a second time, but
  // Needed was worked out before and covers only the first.
  if (SearchType == ByRegisterNotify) Search(SearchType, Protocol, SearchKey, true, &Found);
  std::memcpy(Buffer, Found.data(), Needed);
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                              VOID *SearchKey, UINTN *Count, EFI_HANDLE **Buffer) {
  if (Count == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
  *Count = 0;
  *Buffer = nullptr;
  std::vector<EFI_HANDLE> Found;
  // Peeks as well, so a failed allocation below does not lose a registration's handle.
  EFI_STATUS Status = Search(SearchType, Protocol, SearchKey, false, &Found);
  if (EFI_ERROR(Status)) return Status;
  if (Found.empty()) return EFI_NOT_FOUND;
  VOID *Memory = nullptr;
  if (EFI_ERROR(memory_.Allocate(EfiBootServicesData, Found.size() * sizeof(EFI_HANDLE), &Memory))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (SearchType == ByRegisterNotify) Search(SearchType, Protocol, SearchKey, true, &Found);
  std::memcpy(Memory, Found.data(), Found.size() * sizeof(EFI_HANDLE));
  *Buffer = static_cast<EFI_HANDLE *>(Memory);
  *Count = Found.size();
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (Interface == nullptr) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> Found;
  // A registration takes precedence over the plain search. Its handle is taken off the queue
  // straight away, as no buffer has to be obtained afterwards.
  EFI_STATUS Status = Registration != nullptr ? Search(ByRegisterNotify, Protocol, Registration, true, &Found)
                                              : Search(ByProtocol, Protocol, nullptr, false, &Found);
  if (EFI_ERROR(Status)) return Status;
  if (Found.empty()) return EFI_NOT_FOUND;
  *Interface = Find(Found.front(), *Protocol);
  return EFI_SUCCESS;
}

// Finds the handle whose device path is the longest leading part of the given one and which also
// carries Protocol, then moves *DevicePath on to the rest. On failure both outputs keep their
// values.
EFI_STATUS HandleDatabase::LocateDevicePath(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                            EFI_HANDLE *Device) {
  if (Protocol == nullptr || DevicePath == nullptr || *DevicePath == nullptr || Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<size_t> Wanted = NodeBoundaries(*DevicePath);
  EFI_HANDLE Best = nullptr;
  size_t BestLength = 0;
  for (EFI_HANDLE Handle : Handles()) {
    auto *Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Find(Handle, gEfiDevicePathProtocolGuid));
    if (Path == nullptr || Find(Handle, *Protocol) == nullptr) continue;
    size_t Length = NodeBoundaries(Path).back();
    bool OnBoundary = false;
    for (size_t Boundary : Wanted) OnBoundary = OnBoundary || Boundary == Length;
    // The length must fall on a node boundary before bytes are compared: with boundaries 0, 12 and
    // 18, a path of 12 can match but one of 15 cannot. As 18 is the largest boundary, the
    // comparison never runs past the wanted nodes.
    if (!OnBoundary || std::memcmp(Path, *DevicePath, Length) != 0) continue;
    // A longer match replaces a shorter one; on a tie the handle created first stays. The NULL
    // test lets an empty path, length 0, count as a match.
    if (Best == nullptr || Length > BestLength) {
      Best = Handle;
      BestLength = Length;
    }
  }
  if (Best == nullptr) return EFI_NOT_FOUND;
  *Device = Best;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(*DevicePath) + BestLength);
  return EFI_SUCCESS;
}

}  // namespace sim
