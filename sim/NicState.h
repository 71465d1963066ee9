// The inside of a simulated NIC, shared by its protocol functions.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sim/Clock.h"
#include "sim/GuardedBytes.h"
#include "sim/Network.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

constexpr size_t kConfigDataTypes = Ip4Config2DataTypeMaximum;

// Calls of one kind made to fail: after Skip calls that work, Count calls answer Status.
struct NicFault {
  EFI_STATUS Status = EFI_SUCCESS;
  unsigned Count = 0;
  unsigned Skip = 0;

  // The status the call answers instead of doing its work, EFI_SUCCESS when it works.
  EFI_STATUS Take();
};

struct Nic::State {
  State(Machine &On, const NicOptions &Given, std::vector<uint8_t> Path);

  // A service call of the application: counted like the machine's own.
  void Serve();

  // --- configuration (NicConfig.cpp) ------------------------------------------------------
  // What GetData answers for Type, nullopt for EFI_NOT_FOUND. The RouteTable member of the
  // interface information is NULL: the caller points it into its buffer.
  std::optional<Bytes> Data(EFI_IP4_CONFIG2_DATA_TYPE Type) const;
  // Runs Change and signals the events registered for the types whose data it changed.
  void Changing(const std::function<void()> &Change);
  void SetPolicy(EFI_IP4_CONFIG2_POLICY NewPolicy);
  bool LinkUp() const { return Media != NicMedia::Absent; }
  // Starts or stops the DHCP exchange after a change of policy, lease or link.
  void Reconsider();
  std::vector<EFI_IP4_ROUTE_TABLE> Routes() const;
  // The configuration in force: the manual one under the static policy, else the lease
  // (nothing without one).
  NicAddress InForce() const;

  Machine &M;
  NicOptions Options;
  EFI_HANDLE Handle = nullptr;
  std::vector<uint8_t> PathBytes;
  GuardedBytes InstalledPath;

  // --- protocol interfaces -----------------------------------------------------------------
  EFI_IP4_CONFIG2_PROTOCOL Config{};
  EFI_SERVICE_BINDING_PROTOCOL Binding{};
  EFI_SERVICE_BINDING_PROTOCOL HttpBinding{};  // sim/Http.h
  EFI_SIMPLE_NETWORK_PROTOCOL Snp{};
  EFI_SIMPLE_NETWORK_MODE Mode{};
  EFI_ADAPTER_INFORMATION_PROTOCOL Aip{};
  std::array<uint8_t, 16> Wireless{};  // opaque: the application only looks for it

  // --- state -------------------------------------------------------------------------------
  NicMedia Media;
  EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyStatic;
  bool HasManualAddress = false;
  NicAddress Manual;                 // Address and SubnetMask when HasManualAddress; DnsServers
  std::vector<Ipv4> ManualGateways;  // the manual Gateway data
  std::optional<NicAddress> Lease;
  Clock::Id PendingLease = 0;
  size_t ExtraRoutes = 0;
  std::vector<std::pair<EFI_IP4_CONFIG2_DATA_TYPE, EFI_EVENT>> Notifies;

  // --- what the application did ------------------------------------------------------------
  std::vector<EFI_IP4_CONFIG2_POLICY> PolicyHistory;
  std::vector<NicSetDataCall> SetDataCalls;
  std::array<size_t, kConfigDataTypes> GetDataCalls{};
  std::array<NicFault, kConfigDataTypes> GetDataFaults{};
  std::array<NicFault, kConfigDataTypes> SetDataFaults{};
};

void FillIp4Config2Protocol(EFI_IP4_CONFIG2_PROTOCOL &Protocol);
void FillIp4ServiceBinding(EFI_SERVICE_BINDING_PROTOCOL &Protocol);
void FillSimpleNetwork(EFI_SIMPLE_NETWORK_PROTOCOL &Protocol);
void FillAdapterInformation(EFI_ADAPTER_INFORMATION_PROTOCOL &Protocol);

// The NIC whose protocol Interface is, NULL for any other pointer.
Nic::State *NicOf(const VOID *Interface);

}  // namespace sim
