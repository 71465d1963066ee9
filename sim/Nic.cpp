// A simulated NIC's face to the tests.
#include "sim/MachineImpl.h"
#include "sim/NicState.h"

namespace sim {

// Builds the state of a simulated NIC and lets a test look into it, change its link and routes,
// and make configuration calls fail. The constructor turns the options into protocol tables and a
// starting configuration; the Nic methods then read or change that one State, which the protocol
// functions share. Link and route changes go on to Reconsider or Changing, so that leases and
// notifications follow. A fault planted by FailGetData or FailSetData is used up call by call
// through Take.
EFI_STATUS NicFault::Take() {
  if (Count == 0) return EFI_SUCCESS;
  // Skip runs down before Count: with Skip 2 and Count 1, two calls work, the third answers Status
  // and the fourth works again.
  if (Skip > 0) {
    Skip--;
    return EFI_SUCCESS;
  }
  // kEveryCall is not counted down, so such a fault lasts until it is replaced.
  if (Count != kEveryCall) Count--;
  return Status;
}

// InstalledPath is built from PathBytes, so PathBytes must stay declared before it in State.
Nic::State::State(Machine &On, const NicOptions &Given, std::vector<uint8_t> Path)
    : M(On),
      Options(Given),
      PathBytes(std::move(Path)),
      InstalledPath(PathBytes.data(), PathBytes.size()),
      Media(Given.Media),
      Policy(Given.Policy) {
  FillIp4Config2Protocol(Config);
  FillIp4ServiceBinding(Binding);
  FillAdapterInformation(Aip);
  FillSimpleNetwork(Snp);
  Snp.Mode = &Mode;
  Mode.State = EfiSimpleNetworkInitialized;
  Mode.HwAddressSize = static_cast<UINT32>(Given.Mac.size());
  Mode.MediaHeaderSize = 14;
  Mode.MaxPacketSize = 1500;
  Mode.ReceiveFilterMask = 0x1F;
  Mode.MaxMCastFilterCount = MAX_MCAST_FILTER_CNT;
  std::memcpy(Mode.CurrentAddress.Addr, Given.Mac.data(), Given.Mac.size());
  std::memcpy(Mode.PermanentAddress.Addr, Given.Mac.data(), Given.Mac.size());
  std::memset(Mode.BroadcastAddress.Addr, 0xFF, Given.Mac.size());
  Mode.IfType = Given.IfType;
  Mode.MediaPresentSupported = Given.MediaPresentSupported ? TRUE : FALSE;
  Mode.MediaPresent = Given.MediaPresentSupported && LinkUp() ? TRUE : FALSE;
  if (Policy == Ip4Config2PolicyStatic) {
    // An all-zero address means none was given; DNS servers in Given.Static still count.
    HasManualAddress = Given.Static.Address != Ipv4{};
    Manual = Given.Static;
    if (Given.Static.Gateway != Ipv4{}) ManualGateways.push_back(Given.Static.Gateway);
  }
}

void Nic::State::Serve() { M.Internals().ServiceCalls++; }

Nic::Nic(std::unique_ptr<State> S) : state_(std::move(S)) {}
Nic::~Nic() = default;

EFI_HANDLE Nic::Handle() const { return state_->Handle; }
const std::vector<uint8_t> &Nic::DevicePath() const { return state_->PathBytes; }
const NicOptions &Nic::Options() const { return state_->Options; }
EFI_IP4_CONFIG2_PROTOCOL *Nic::Config() { return &state_->Config; }
EFI_SIMPLE_NETWORK_PROTOCOL *Nic::SimpleNetwork() { return state_->Options.SimpleNetwork ? &state_->Snp : nullptr; }

EFI_ADAPTER_INFORMATION_PROTOCOL *Nic::AdapterInformation() {
  return state_->Options.AdapterInformation ? &state_->Aip : nullptr;
}

EFI_IP4_CONFIG2_POLICY Nic::Policy() const { return state_->Policy; }
Ipv4 Nic::StationAddress() const { return state_->InForce().Address; }
// True for as long as the DHCP policy has no lease, even when the link is absent and nothing is
// scheduled.
bool Nic::DhcpRunning() const { return state_->Policy == Ip4Config2PolicyDhcp && !state_->Lease; }
std::vector<EFI_IP4_CONFIG2_POLICY> Nic::PolicyHistory() const { return state_->PolicyHistory; }
const std::vector<NicSetDataCall> &Nic::SetDataCalls() const { return state_->SetDataCalls; }

size_t Nic::GetDataCalls(EFI_IP4_CONFIG2_DATA_TYPE Type) const {
  return static_cast<size_t>(Type) < kConfigDataTypes ? state_->GetDataCalls[Type] : 0;
}

size_t Nic::RouteCount() const { return state_->Routes().size(); }

void Nic::SetMedia(NicMedia Media) {
  state_->Media = Media;
  // Losing the link cancels a lease still on its way, but a lease already held stays.
  state_->Reconsider();
}

void Nic::AddRoutes(size_t Count) {
  state_->Changing([&] { state_->ExtraRoutes += Count; });
}

void Nic::FailGetData(EFI_IP4_CONFIG2_DATA_TYPE Type, EFI_STATUS Status, unsigned Count, unsigned Skip) {
  // Replaces any earlier fault for Type; at() throws when Type is out of range.
  state_->GetDataFaults.at(Type) = NicFault{Status, Count, Skip};
}

void Nic::FailSetData(EFI_IP4_CONFIG2_DATA_TYPE Type, EFI_STATUS Status, unsigned Count, unsigned Skip) {
  state_->SetDataFaults.at(Type) = NicFault{Status, Count, Skip};
}

}  // namespace sim
