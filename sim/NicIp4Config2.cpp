// EFI_IP4_CONFIG2_PROTOCOL of a simulated NIC.
#include <algorithm>
#include <cstring>

#include "sim/MachineImpl.h"
#include "sim/NicState.h"

namespace sim {

namespace {

// Implements the configuration protocol by which an application reads and writes a NIC's IPv4
// settings and asks for change events. Each entry point finds its State through Owner and counts
// the call; the data calls then let a planted fault answer first. Otherwise GetData copies out
// what State::Data produces, while SetData validates and passes on to SetPolicy or SetManual. The
// Notifies list filled here is what State::Changing walks to signal events.
constexpr size_t kRecordedBytes = 256;  // of the data of a SetData call

// NicOf accepts the address of several interfaces of a NIC, so the second test makes sure This is
// the configuration one.
Nic::State *Owner(EFI_IP4_CONFIG2_PROTOCOL *This) {
  Nic::State *S = NicOf(This);
  return S != nullptr && This == &S->Config ? S : nullptr;
}

// A negative value becomes a huge size_t, so one comparison covers both ends of the range.
bool KnownType(EFI_IP4_CONFIG2_DATA_TYPE Type) { return static_cast<size_t>(Type) < kConfigDataTypes; }

// Eight bytes give two addresses. An empty list skips the copy, because Data may then be null.
std::vector<Ipv4> AddressList(UINTN DataSize, const VOID *Data) {
  std::vector<Ipv4> List(DataSize / sizeof(Ipv4));
  if (!List.empty()) std::memcpy(List.data(), Data, List.size() * sizeof(Ipv4));
  return List;
}

EFI_STATUS GetData(Nic::State &S, EFI_IP4_CONFIG2_DATA_TYPE Type, UINTN *DataSize, VOID *Data) {
  // A null Data is accepted with size 0, which lets a caller ask for the needed size first.
  if (DataSize == nullptr || (*DataSize != 0 && Data == nullptr)) return EFI_INVALID_PARAMETER;
  std::optional<Bytes> Answer = KnownType(Type) ? S.Data(Type) : std::nullopt;
  if (!Answer) {
    *DataSize = 0;
    return EFI_NOT_FOUND;
  }
  // The needed size is reported and the buffer left untouched, so the caller can allocate and call
  // again.
  if (*DataSize < Answer->size()) {
    *DataSize = Answer->size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Data, Answer->data(), Answer->size());
  *DataSize = Answer->size();
  if (Type == Ip4Config2DataTypeInterfaceInfo) {
    // The pointer can be set only now that the final buffer is known; the routes start right after
    // the structure.
    auto *Info = static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(Data);
    Info->RouteTable = Info->RouteTableSize == 0 ? nullptr : reinterpret_cast<EFI_IP4_ROUTE_TABLE *>(Info + 1);
  }
  return EFI_SUCCESS;
}

// The manual configuration items: set under the static policy only; size 0 and no data delete.
EFI_STATUS SetManual(Nic::State &S, EFI_IP4_CONFIG2_DATA_TYPE Type, UINTN DataSize, const VOID *Data) {
  bool Delete = DataSize == 0;
  // Size errors are answered before the policy is looked at, so a 5-byte address under DHCP gives
  // EFI_BAD_BUFFER_SIZE, not EFI_WRITE_PROTECTED.
  if (Type == Ip4Config2DataTypeManualAddress && !Delete && DataSize != sizeof(EFI_IP4_CONFIG2_MANUAL_ADDRESS)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (Type != Ip4Config2DataTypeManualAddress && DataSize % sizeof(Ipv4) != 0) return EFI_BAD_BUFFER_SIZE;
  if (S.Policy != Ip4Config2PolicyStatic) return EFI_WRITE_PROTECTED;
  S.Changing([&] {
    if (Type == Ip4Config2DataTypeManualAddress) {
      S.HasManualAddress = !Delete;
      // Address and mask are cleared one by one, since Manual also holds the DNS servers, which
      // must survive.
      S.Manual.Address = {};
      S.Manual.SubnetMask = {};
      if (!Delete) {
        // Data need not be aligned, hence the byte copies: address in bytes 0 to 3, mask in bytes
        // 4 to 7.
        std::memcpy(S.Manual.Address.data(), Data, sizeof(Ipv4));
        std::memcpy(S.Manual.SubnetMask.data(), static_cast<const uint8_t *>(Data) + sizeof(Ipv4), sizeof(Ipv4));
      }
    } else if (Type == Ip4Config2DataTypeGateway) {
      S.ManualGateways = AddressList(DataSize, Data);
    } else {
      S.Manual.DnsServers = AddressList(DataSize, Data);
    }
  });
  return EFI_SUCCESS;
}

EFI_STATUS SetData(Nic::State &S, EFI_IP4_CONFIG2_DATA_TYPE Type, UINTN DataSize, VOID *Data) {
  if (!KnownType(Type)) return EFI_UNSUPPORTED;
  if (Type == Ip4Config2DataTypeInterfaceInfo) return EFI_WRITE_PROTECTED;
  // Refuses a null pointer with a size and a pointer without one; what remains is either data or a
  // deletion.
  if ((Data == nullptr) != (DataSize == 0)) return EFI_INVALID_PARAMETER;
  if (Type != Ip4Config2DataTypePolicy) return SetManual(S, Type, DataSize, Data);
  // Here null means a deletion, and a policy cannot be deleted.
  if (Data == nullptr) return EFI_INVALID_PARAMETER;
  if (DataSize != sizeof(EFI_IP4_CONFIG2_POLICY)) return EFI_BAD_BUFFER_SIZE;
  EFI_IP4_CONFIG2_POLICY Policy;
  std::memcpy(&Policy, Data, sizeof(Policy));
  if (Policy != Ip4Config2PolicyStatic && Policy != Ip4Config2PolicyDhcp) return EFI_INVALID_PARAMETER;
  S.SetPolicy(Policy);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetDataCall(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN DataSize,
                              VOID *Data) {
  Nic::State *S = Owner(This);
  if (S == nullptr) return EFI_INVALID_PARAMETER;
  S->Serve();
  // The type is checked first because it indexes the array. A call that SetData would have refused
  // still uses up one step of the fault.
  EFI_STATUS Fault = KnownType(DataType) ? S->SetDataFaults[DataType].Take() : EFI_SUCCESS;
  // With a fault, SetData is not run and the configuration stays as it was.
  EFI_STATUS Status = Fault != EFI_SUCCESS ? Fault : SetData(*S, DataType, DataSize, Data);
  const auto *Start = static_cast<const uint8_t *>(Data);
  // Long data is cut but its full size is recorded: 1000 bytes are kept as the first 256 with
  // DataSize 1000.
  Bytes Given = Data == nullptr ? Bytes() : Bytes(Start, Start + std::min<size_t>(DataSize, kRecordedBytes));
  S->SetDataCalls.push_back({DataType, DataSize, Given, Status, S->M.Now()});
  return Status;
}

EFI_STATUS EFIAPI GetDataCall(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN *DataSize,
                              VOID *Data) {
  Nic::State *S = Owner(This);
  if (S == nullptr) return EFI_INVALID_PARAMETER;
  S->Serve();
  // Unknown types have no counter or fault slot, so they go straight to the EFI_NOT_FOUND answer.
  if (!KnownType(DataType)) return GetData(*S, DataType, DataSize, Data);
  // Counted before the fault is taken, so failed calls are included.
  S->GetDataCalls[DataType]++;
  EFI_STATUS Fault = S->GetDataFaults[DataType].Take();
  return Fault != EFI_SUCCESS ? Fault : GetData(*S, DataType, DataSize, Data);
}

EFI_STATUS EFIAPI RegisterDataNotify(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                     EFI_EVENT Event) {
  Nic::State *S = Owner(This);
  if (S == nullptr || Event == nullptr) return EFI_INVALID_PARAMETER;
  S->Serve();
  if (!KnownType(DataType)) return EFI_UNSUPPORTED;
  auto Entry = std::make_pair(DataType, Event);
  // The pair must be unique; the same event may still be registered for another type.
  if (std::find(S->Notifies.begin(), S->Notifies.end(), Entry) != S->Notifies.end()) return EFI_ACCESS_DENIED;
  S->Notifies.push_back(Entry);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UnregisterDataNotify(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                       EFI_EVENT Event) {
  Nic::State *S = Owner(This);
  if (S == nullptr || Event == nullptr) return EFI_INVALID_PARAMETER;
  S->Serve();
  // An unknown type needs no check of its own, as it can never have been registered.
  auto Found = std::find(S->Notifies.begin(), S->Notifies.end(), std::make_pair(DataType, Event));
  if (Found == S->Notifies.end()) return EFI_NOT_FOUND;
  S->Notifies.erase(Found);
  return EFI_SUCCESS;
}

}  // namespace

void FillIp4Config2Protocol(EFI_IP4_CONFIG2_PROTOCOL &Protocol) {
  Protocol.SetData = SetDataCall;
  Protocol.GetData = GetDataCall;
  Protocol.RegisterDataNotify = RegisterDataNotify;
  Protocol.UnregisterDataNotify = UnregisterDataNotify;
}

}  // namespace sim
