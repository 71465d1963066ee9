// The variable store of the simulated machine, in the order variables were made.
#pragma once

#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace sim {

class Variables {
 public:
  struct Entry {
    std::u16string Name;
    EFI_GUID Guid;
    UINT32 Attributes;
    std::vector<uint8_t> Data;
  };

  // For tests and parts of the machine: set as it is, no checks.
  void Put(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, std::vector<uint8_t> Data);
  const Entry *Find(const std::u16string &Name, const EFI_GUID &Guid) const;
  void DropVolatile();  // a reset

  EFI_STATUS Get(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data) const;
  EFI_STATUS GetNextName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) const;
  EFI_STATUS Set(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, const VOID *Data);

 private:
  std::vector<Entry>::iterator Locate(const std::u16string &Name, const EFI_GUID &Guid);

  std::vector<Entry> entries_;
};

}  // namespace sim
