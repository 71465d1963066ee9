// The IPv4 configuration of a simulated NIC: policy, manual configuration, DHCP lease and
// route table, and the data GetData answers for them.
#include <cstring>

#include "sim/MachineImpl.h"
#include "sim/NicState.h"

namespace sim {

namespace {

// Holds the rules that turn policy, manual settings and lease into the configuration an
// application sees. InForce picks the source, Routes derives the table from it, and Data
// serialises either into the bytes of a GetData answer. Changes to this state run inside Changing,
// which compares those bytes before and after to decide which events to signal. SetPolicy and link
// changes lead to Reconsider, which keeps at most one lease pending on the machine's clock.
constexpr Ipv4 kNone{};

// Appends the raw object bytes, so T must be trivially copyable and laid out as the reader
// expects.
template <typename T>
void Put(Bytes &Into, const T &Value) {
  const auto *Start = reinterpret_cast<const uint8_t *>(&Value);
  Into.insert(Into.end(), Start, Start + sizeof(T));
}

Bytes Addresses(const std::vector<Ipv4> &List) {
  Bytes Data;
  for (const Ipv4 &Address : List) Put(Data, Address);
  return Data;
}

EFI_IPv4_ADDRESS Efi(const Ipv4 &A) { return EFI_IPv4_ADDRESS{{A[0], A[1], A[2], A[3]}}; }

Ipv4 Masked(const Ipv4 &Address, const Ipv4 &Mask) {
  return {static_cast<uint8_t>(Address[0] & Mask[0]), static_cast<uint8_t>(Address[1] & Mask[1]),
          static_cast<uint8_t>(Address[2] & Mask[2]), static_cast<uint8_t>(Address[3] & Mask[3])};
}

}  // namespace

NicAddress Nic::State::InForce() const {
  NicAddress Result;
  // Cleared here so that a NIC with no address and no lease reports a zero mask, whatever
  // NicAddress starts with.
  Result.SubnetMask = kNone;
  if (Policy == Ip4Config2PolicyStatic) {
    if (HasManualAddress) {
      Result.Address = Manual.Address;
      Result.SubnetMask = Manual.SubnetMask;
    }
    // Several gateways may be stored, and Data returns them all, but routing uses the first.
    if (!ManualGateways.empty()) Result.Gateway = ManualGateways.front();
    Result.DnsServers = Manual.DnsServers;
  } else if (Lease) {
    Result = *Lease;
  }
  return Result;
}

std::vector<EFI_IP4_ROUTE_TABLE> Nic::State::Routes() const {
  NicAddress Now = InForce();
  std::vector<EFI_IP4_ROUTE_TABLE> Table;
  if (Now.Address != kNone) {
    Table.push_back({Efi(Masked(Now.Address, Now.SubnetMask)), Efi(Now.SubnetMask), Efi(kNone)});
    if (Now.Gateway != kNone) Table.push_back({Efi(kNone), Efi(kNone), Efi(Now.Gateway)});
  }
  for (size_t Index = 1; Index <= ExtraRoutes; Index++) {
    Ipv4 Destination = {10, static_cast<uint8_t>(Index), 0, 0};
    Table.push_back({Efi(Destination), Efi({255, 255, 0, 0}), Efi(Now.Gateway)});
  }
  return Table;
}

std::optional<Bytes> Nic::State::Data(EFI_IP4_CONFIG2_DATA_TYPE Type) const {
  NicAddress Now = InForce();
  Bytes Data;
  switch (Type) {
    case Ip4Config2DataTypeInterfaceInfo: {
      EFI_IP4_CONFIG2_INTERFACE_INFO Info{};
      // Leaves room for the terminator, which the copy below includes through size() + 1.
      std::u16string Name = Options.Name.substr(0, EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE - 1);
      std::memcpy(Info.Name, Name.c_str(), (Name.size() + 1) * sizeof(CHAR16));
      Info.IfType = Options.IfType;
      Info.HwAddressSize = static_cast<UINT32>(Options.Mac.size());
      std::memcpy(Info.HwAddress.Addr, Options.Mac.data(), Options.Mac.size());
      Info.StationAddress = Efi(Now.Address);
      Info.SubnetMask = Efi(Now.SubnetMask);
      std::vector<EFI_IP4_ROUTE_TABLE> Table = Routes();
      Info.RouteTableSize = static_cast<UINT32>(Table.size());
      // The routes must follow the structure without a gap, because GetData in the protocol code
      // points RouteTable just past it.
      Put(Data, Info);
      for (const EFI_IP4_ROUTE_TABLE &Route : Table) Put(Data, Route);
      return Data;
    }
    case Ip4Config2DataTypePolicy:
      Put(Data, Policy);
      return Data;
    case Ip4Config2DataTypeManualAddress:
      if (Policy != Ip4Config2PolicyStatic || !HasManualAddress) return std::nullopt;
      Put(Data, Manual.Address);
      Put(Data, Manual.SubnetMask);
      return Data;
    case Ip4Config2DataTypeGateway:
      if (Policy == Ip4Config2PolicyStatic) {
        if (ManualGateways.empty()) return std::nullopt;
        return Addresses(ManualGateways);
      }
      if (Now.Gateway == kNone) return std::nullopt;
      return Addresses({Now.Gateway});
    case Ip4Config2DataTypeDnsServer:
      if (Now.DnsServers.empty()) return std::nullopt;
      return Addresses(Now.DnsServers);
    default: return std::nullopt;
  }
}

void Nic::State::Changing(const std::function<void()> &Change) {
  // Every type is captured, since one change can alter several answers: a new lease affects
  // interface information, gateway and DNS servers.
  std::array<std::optional<Bytes>, kConfigDataTypes> Before;
  for (size_t Type = 0; Type < kConfigDataTypes; Type++) {
    Before[Type] = Data(static_cast<EFI_IP4_CONFIG2_DATA_TYPE>(Type));
  }
  Change();
  for (const auto &[Type, Event] : Notifies) {
    if (Data(Type) != Before[Type]) M.Internals().Ev.Signal(Event);
  }
}

void Nic::State::SetPolicy(EFI_IP4_CONFIG2_POLICY NewPolicy) {
  // Requests are recorded even when they change nothing. Repeating the current policy returns
  // below and so keeps the lease or manual data.
  PolicyHistory.push_back(NewPolicy);
  if (NewPolicy == Policy) return;
  Changing([&] {
    Policy = NewPolicy;
    Lease.reset();
    // Going to DHCP erases the manual data, so a later return to static starts without address,
    // gateways or DNS servers.
    if (NewPolicy == Ip4Config2PolicyDhcp) {
      HasManualAddress = false;
      Manual = NicAddress{};
      ManualGateways.clear();
    }
    Reconsider();
  });
}

void Nic::State::Reconsider() {
  // A lease is due when the policy is DHCP, none is held, the link is not absent and the options
  // give a delay.
  bool Wanted = Policy == Ip4Config2PolicyDhcp && !Lease && LinkUp() && Options.Dhcp.Delay.has_value();
  if (!Wanted) {
    if (PendingLease != 0) M.Internals().Time.Cancel(PendingLease);
    PendingLease = 0;
    return;
  }
  // An exchange already under way keeps its arrival time, so repeated calls do not postpone it.
  if (PendingLease != 0) return;
  auto Arrive = [this] {
    // Zero means nothing is pending; it is reset first because the scheduled action has now been
    // used.
    PendingLease = 0;
    Changing([this] { Lease = Options.Dhcp.Lease; });
  };
  // A zero delay delivers the lease before this call returns, without the clock being involved.
  if (*Options.Dhcp.Delay == 0) {
    Arrive();
    return;
  }
  Clock &Time = M.Internals().Time;
  PendingLease = Time.Schedule(Time.Now() + *Options.Dhcp.Delay, Scheduled::Action, nullptr, Arrive);
}

}  // namespace sim
