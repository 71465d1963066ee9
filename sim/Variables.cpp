/*
 * Keeps UEFI variables in one vector in creation order and answers the variable calls from it.
 * Lookups go through Locate, which matches name and GUID together. Put stores what it is given,
 * while Set applies the attribute rules and also handles deletion and appending. Get and
 * GetNextName report the size needed before they copy, so a caller can ask once for the size and
 * again for the data. Enumeration follows vector positions, so removing a variable shifts those
 * after it.
 */
#include "sim/Variables.h"

#include <algorithm>
#include <cstring>

#include "sim/Guid.h"

namespace sim {

namespace {

// Modifies a single Set call and is stripped there before the attributes are compared or stored.
constexpr UINT32 kAppendWrite = 0x00000040;
constexpr UINT32 kKnownAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS | kAppendWrite;

}  // namespace

// The iterator is good until the vector next grows or loses an entry.
std::vector<Variables::Entry>::iterator Variables::Locate(const std::u16string &Name, const EFI_GUID &Guid) {
  return std::find_if(entries_.begin(), entries_.end(),
                      [&](const Entry &E) { return E.Name == Name && SameGuid(E.Guid, Guid); });
}

void Variables::Put(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, std::vector<uint8_t> Data) {
  auto Found = Locate(Name, Guid);
  if (Found != entries_.end()) {
    // Updating in place keeps the variable's position in the enumeration.
    Found->Attributes = Attributes;
    Found->Data = std::move(Data);
  } else {
    entries_.push_back(Entry{Name, Guid, Attributes, std::move(Data)});
  }
}

const Variables::Entry *Variables::Find(const std::u16string &Name, const EFI_GUID &Guid) const {
  // The cast is needed because Locate is not const. Nothing is modified through it.
  auto Found = const_cast<Variables *>(this)->Locate(Name, Guid);
  return Found == entries_.end() ? nullptr : &*Found;
}

void Variables::DropVolatile() {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const Entry &E) { return (E.Attributes & EFI_VARIABLE_NON_VOLATILE) == 0; }),
                 entries_.end());
}

EFI_STATUS Variables::Get(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                          VOID *Data) const {
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr) return EFI_INVALID_PARAMETER;
  const Entry *E = Find(Name, *Guid);
  if (E == nullptr) return EFI_NOT_FOUND;
  // Comes before the check of Data, so a size query with a null buffer and size 0 gets
  // EFI_BUFFER_TOO_SMALL and the size.
  if (*DataSize < E->Data.size()) {
    *DataSize = E->Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr && !E->Data.empty()) return EFI_INVALID_PARAMETER;
  if (!E->Data.empty()) std::memcpy(Data, E->Data.data(), E->Data.size());
  *DataSize = E->Data.size();
  if (Attributes != nullptr) *Attributes = E->Attributes;
  return EFI_SUCCESS;
}

EFI_STATUS Variables::GetNextName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) const {
  if (NameSize == nullptr || Name == nullptr || Guid == nullptr) return EFI_INVALID_PARAMETER;
  size_t Next = 0;
  // An empty name starts the walk, and otherwise the walk goes on after the named variable. With A
  // and B stored, the answers are A, B, then EFI_NOT_FOUND. A name deleted between two calls gives
  // EFI_INVALID_PARAMETER.
  if (Name[0] != 0) {
    const Entry *Current = Find(Name, *Guid);
    if (Current == nullptr) return EFI_INVALID_PARAMETER;
    Next = static_cast<size_t>(Current - entries_.data()) + 1;
  }
  if (Next >= entries_.size()) return EFI_NOT_FOUND;
  const Entry &E = entries_[Next];
  // In bytes, terminator included: "Boot" needs (4 + 1) * 2 = 10.
  UINTN Needed = (E.Name.size() + 1) * sizeof(CHAR16);
  if (*NameSize < Needed) {
    *NameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Name, E.Name.c_str(), Needed);
  *NameSize = Needed;
  *Guid = E.Guid;
  return EFI_SUCCESS;
}

EFI_STATUS Variables::Set(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize,
                          const VOID *Data) {
  if (Name == nullptr || Name[0] == 0 || Guid == nullptr) return EFI_INVALID_PARAMETER;
  if ((Attributes & ~kKnownAttributes) != 0) return EFI_UNSUPPORTED;
  if (DataSize != 0 && Data == nullptr) return EFI_INVALID_PARAMETER;
  bool Runtime = (Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0;
  bool BootServices = (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) != 0;
  if (Runtime && !BootServices) return EFI_INVALID_PARAMETER;
  bool Append = (Attributes & kAppendWrite) != 0;
  Attributes &= ~kAppendWrite;
  auto Found = Locate(Name, *Guid);
  const auto *Bytes = static_cast<const uint8_t *>(Data);
  // An append of zero bytes is not a deletion, unlike a plain write of zero bytes.
  if (Attributes == 0 || (DataSize == 0 && !Append)) {
    if (Found == entries_.end()) return EFI_NOT_FOUND;
    entries_.erase(Found);
    return EFI_SUCCESS;
  }
  if (Found == entries_.end()) {
    entries_.push_back(Entry{Name, *Guid, Attributes, std::vector<uint8_t>(Bytes, Bytes + DataSize)});
    return EFI_SUCCESS;
  }
  // Changing the attributes of a variable takes a deletion first.
  if (Found->Attributes != Attributes) return EFI_INVALID_PARAMETER;
  // Once the old data is cleared, a plain write and an append share the same insertion. Appending
  // 03 to 01 02 gives 01 02 03.
  if (!Append) Found->Data.clear();
  Found->Data.insert(Found->Data.end(), Bytes, Bytes + DataSize);
  return EFI_SUCCESS;
}

}  // namespace sim
