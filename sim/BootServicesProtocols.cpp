// Protocol handler services and configuration tables.
#include <cstdarg>
#include <utility>
#include <vector>

#include "sim/Services.h"

namespace sim {

namespace {

using Pair = std::pair<const EFI_GUID *, VOID *>;

// The (GUID, interface) pairs of a variadic call, up to the NULL GUID.
std::vector<Pair> Pairs(va_list Arguments) {
  // The list must end with a null GUID: G1, I1, G2, I2, NULL gives two pairs. The interface is
  // read only after a GUID that is not null, so nothing is read past the terminator. A null
  // interface is kept, for the callers to judge. With the pairs in a vector, callers can walk them
  // more than once and backwards, which the checks and rollbacks below need.
  std::vector<Pair> Result;
  for (;;) {
    const auto *Guid = va_arg(Arguments, const EFI_GUID *);
    if (Guid == nullptr) return Result;
    VOID *Interface = va_arg(Arguments, VOID *);
    Result.emplace_back(Guid, Interface);
  }
}

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                           EFI_INTERFACE_TYPE InterfaceType, VOID *Interface) {
  Machine::Impl &M = Active();
  // Native is the only interface type accepted; the check comes first, so a refused call leaves
  // the handle database alone.
  if (InterfaceType != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  return M.Handles.Install(Handle, Protocol, Interface, M.InRun());
}

EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *OldInterface,
                                             VOID *NewInterface) {
  return Active().Handles.Reinstall(Handle, Protocol, OldInterface, NewInterface);
}

EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface) {
  return Active().Handles.Uninstall(Handle, Protocol, Interface);
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  // The same path as OpenProtocol, with no agent and no controller; the attribute tells Open which
  // service the request came through.
  return Active().Handles.Open(Handle, Protocol, Interface, nullptr, nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS EFIAPI RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration) {
  Machine::Impl &M = Active();
  return M.Handles.RegisterNotify(Protocol, Event, Registration, M.InRun());
}

EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                               UINTN *BufferSize, EFI_HANDLE *Buffer) {
  return Active().Handles.LocateHandle(SearchType, Protocol, SearchKey, BufferSize, Buffer);
}

EFI_STATUS EFIAPI LocateDevicePath(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                   EFI_HANDLE *Device) {
  return Active().Handles.LocateDevicePath(Protocol, DevicePath, Device);
}

EFI_STATUS EFIAPI InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
  Machine::Impl &M = Active();
  EFI_STATUS Status = M.Tables.Install(Guid, Table, M.InRun());
  // Tables.Install rewrites the entry count and pointer in the system table, so this has to come
  // after it. It runs on failure too, where the table is unchanged.
  M.SealTables();
  return Status;
}

EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle,
                               EFI_HANDLE ControllerHandle, UINT32 Attributes) {
  return Active().Handles.Open(Handle, Protocol, Interface, AgentHandle, ControllerHandle, Attributes);
}

EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                EFI_HANDLE ControllerHandle) {
  return Active().Handles.Close(Handle, Protocol, AgentHandle, ControllerHandle);
}

EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer, UINTN *EntryCount) {
  return Active().Handles.OpenInformation(Handle, Protocol, EntryBuffer, EntryCount);
}

EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount) {
  return Active().Handles.ProtocolsPerHandle(Handle, ProtocolBuffer, ProtocolBufferCount);
}

EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                     UINTN *NoHandles, EFI_HANDLE **Buffer) {
  return Active().Handles.LocateHandleBuffer(SearchType, Protocol, SearchKey, NoHandles, Buffer);
}

EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  return Active().Handles.LocateProtocol(Protocol, Registration, Interface);
}

// A device path that some handle has already: EFI_ALREADY_STARTED.
bool DevicePathTaken(HandleDatabase &Handles, const std::vector<Pair> &Installing) {
  for (const Pair &P : Installing) {
    // Pairs for other protocols cannot clash here, and a null interface has no path to compare.
    if (!SameGuid(*P.first, gEfiDevicePathProtocolGuid) || P.second == nullptr) continue;
    // LocateDevicePath advances the pointer it is given, so it works on this copy and the pair
    // keeps the start of the path.
    auto *Rest = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(P.second);
    EFI_HANDLE Owner = nullptr;
    // The lookup finds the handle whose path matches the longest leading part and leaves Rest at
    // what remains. Only an end node there means that the whole path is taken. If a handle has
    // path A/B, installing A/B leaves the end node and is refused, while installing A/B/C leaves C
    // and is allowed.
    if (!EFI_ERROR(Handles.LocateDevicePath(&gEfiDevicePathProtocolGuid, &Rest, &Owner)) &&
        Rest->Type == END_DEVICE_PATH_TYPE) {
      return true;
    }
  }
  return false;
}

EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  Machine::Impl &M = Active();
  if (Handle == nullptr) return EFI_INVALID_PARAMETER;
  va_list Arguments;
  va_start(Arguments, Handle);
  // The whole list is read before anything is installed, so a device path that is taken is found
  // while there is still nothing to undo.
  std::vector<Pair> Installing = Pairs(Arguments);
  va_end(Arguments);
  if (DevicePathTaken(M.Handles, Installing)) return EFI_ALREADY_STARTED;
  // Install may store a new handle through Handle when it starts out null, so the initial value is
  // kept for the failure path.
  EFI_HANDLE Original = *Handle;
  for (size_t Index = 0; Index < Installing.size(); Index++) {
    EFI_STATUS Status = M.Handles.Install(Handle, Installing[Index].first, Installing[Index].second, M.InRun());
    // Undo in reverse order. The loop test steps down before the body runs, so a failure at 2
    // removes 1 and then 0, and a failure at 0 removes nothing. *Handle is needed for these calls
    // and is put back only afterwards, so the caller does not keep a handle from a failed call.
    if (EFI_ERROR(Status)) {
      while (Index-- > 0) M.Handles.Uninstall(*Handle, Installing[Index].first, Installing[Index].second);
      *Handle = Original;
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  Machine::Impl &M = Active();
  va_list Arguments;
  va_start(Arguments, Handle);
  std::vector<Pair> Removing = Pairs(Arguments);
  va_end(Arguments);
  // Each pair is checked before the first one is removed, so a wrong interface at the end of the
  // list leaves the earlier ones installed. A null interface is refused even where Find returns
  // null as well, which would otherwise count as a match.
  for (const Pair &P : Removing) {
    if (M.Handles.Find(Handle, *P.first) != P.second || P.second == nullptr) return EFI_INVALID_PARAMETER;
  }
  for (size_t Index = 0; Index < Removing.size(); Index++) {
    // Uninstall can still refuse a pair that passed the check. The pairs removed so far are then
    // installed again, the last removed first: a failure at 2 restores 1, then 0. &Handle is the
    // address of the local parameter, so the caller's variable is not touched. The caller gets
    // EFI_INVALID_PARAMETER whatever status Uninstall gave.
    if (EFI_ERROR(M.Handles.Uninstall(Handle, Removing[Index].first, Removing[Index].second))) {
      while (Index-- > 0) M.Handles.Install(&Handle, Removing[Index].first, Removing[Index].second, M.InRun());
      return EFI_INVALID_PARAMETER;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

void FillProtocolServices(EFI_BOOT_SERVICES &Table) {
  Table.InstallProtocolInterface = InstallProtocolInterface;
  Table.ReinstallProtocolInterface = ReinstallProtocolInterface;
  Table.UninstallProtocolInterface = UninstallProtocolInterface;
  Table.HandleProtocol = HandleProtocol;
  Table.RegisterProtocolNotify = RegisterProtocolNotify;
  Table.LocateHandle = LocateHandle;
  Table.LocateDevicePath = LocateDevicePath;
  Table.InstallConfigurationTable = InstallConfigurationTable;
  Table.OpenProtocol = OpenProtocol;
  Table.CloseProtocol = CloseProtocol;
  Table.OpenProtocolInformation = OpenProtocolInformation;
  Table.ProtocolsPerHandle = ProtocolsPerHandle;
  Table.LocateHandleBuffer = LocateHandleBuffer;
  Table.LocateProtocol = LocateProtocol;
  Table.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
  Table.UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces;
}

}  // namespace sim
