// Network interfaces of the simulated machine, each on a handle of its own the way the
// firmware's network stack leaves them: the adapter's device path, EFI_IP4_SERVICE_BINDING_
// PROTOCOL, EFI_IP4_CONFIG2_PROTOCOL, EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL on wireless
// adapters, and for the link state EFI_ADAPTER_INFORMATION_PROTOCOL and/or
// EFI_SIMPLE_NETWORK_PROTOCOL.
//
//   sim::NicOptions Wired;                       // eth0, link up, DHCP answers 3 s after it starts
//   sim::Nic &Eth = sim::AddNic(M, Wired);
//   sim::NicOptions Air;
//   Air.Name = u"wlan0";
//   Air.Wireless = true;
//   Air.Dhcp = sim::kNoDhcpServer;
//   sim::Nic &Wlan = sim::AddNic(M, Air);
//   M.At(sim::Seconds(5), [&Eth] { Eth.SetMedia(sim::NicMedia::Absent); });  // the cable pulled
//
// Device path: PciRoot(0x0)/Pci(N,0x0)/MAC(address,IfType), N the next PCI device of the
// machine; a wireless adapter that has joined a network (Ssid not empty) has /Wi-Fi(Ssid)
// after it.
//
// IPv4 configuration II, as the UEFI Specification describes it:
//  - GetData follows the size protocol: a *DataSize too small answers EFI_BUFFER_TOO_SMALL
//    with the size needed; Data may be NULL only when *DataSize is 0 (else
//    EFI_INVALID_PARAMETER).
//  - InterfaceInfo: the EFI_IP4_CONFIG2_INTERFACE_INFO followed in the same buffer by the
//    route table, which RouteTable points to (NULL without routes); RouteTableSize is the
//    number of routes. With an address the table holds its subnet's route and, with a
//    gateway, the default route; Nic::AddRoutes adds more. So the size needed grows when a
//    lease arrives, and whenever a test adds routes (at a virtual time with Machine::At).
//  - Policy: 4 bytes. SetData(Policy) to the policy in force changes nothing. Static takes
//    the address away (a lease, a DHCP in progress) and leaves the interface unconfigured.
//    Dhcp drops the manual address, gateways and DNS servers and starts DHCP: the lease
//    (NicOptions::Dhcp) comes Delay of virtual time later (at once for 0), or never; only
//    while the link is up, so a DHCP started with the link down begins when the link comes
//    up, and the link going down stops one in progress (a lease already obtained stays).
//  - ManualAddress (8 bytes), Gateway and DnsServer (4 bytes each, at least one): set only
//    under the static policy (else EFI_WRITE_PROTECTED); DataSize 0 with Data NULL deletes
//    them. Got: EFI_NOT_FOUND, with *DataSize 0, when there is none. Under DHCP, Gateway
//    and DnsServer answer the lease's.
//  - InterfaceInfo cannot be set: EFI_WRITE_PROTECTED. A DataType out of range: SetData
//    EFI_UNSUPPORTED, GetData EFI_NOT_FOUND.
//  - RegisterDataNotify / UnregisterDataNotify: the event is signalled when the data of its
//    type changes (InterfaceInfo with the address or the routes).
// The service binding's CreateChild and DestroyChild answer EFI_UNSUPPORTED and are recorded
// in Machine::UnexpectedCalls().
//
// Link state:
//  - Adapter information: GetInformation of EFI_ADAPTER_INFO_MEDIA_STATE_GUID returns a pool
//    block (EfiBootServicesData, the caller frees it) whose MediaState is EFI_SUCCESS,
//    EFI_NO_MEDIA or EFI_NOT_READY; a detection error makes the call answer that error.
//    GetSupportedTypes returns a pool array of the one type; SetInformation of it answers
//    EFI_WRITE_PROTECTED. Other types: EFI_UNSUPPORTED.
//  - Simple network: initialized by the stack. Mode->MediaPresent changes only when
//    GetStatus refreshes it (TRUE for a link that is up or not ready), and only when
//    MediaPresentSupported; a detection error makes GetStatus answer it. Other members
//    answer EFI_UNSUPPORTED and are recorded.
//
// A NIC's state stays from boot to boot, like its handle. NICs live as long as the process:
// the application may hold their interfaces.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/AdapterInformation.h"
#include "platform/uefi/Ip4Config2.h"
#include "platform/uefi/ServiceBinding.h"
#include "platform/uefi/SimpleNetwork.h"
#include "platform/uefi/WirelessMacConnection2.h"
#include "sim/Machine.h"

namespace sim {

using Ipv4 = std::array<uint8_t, 4>;

// IfType values (the hardware types of RFC 3232): what Ethernet drivers report, and the
// IEEE 802.11 number some wireless drivers report instead.
constexpr UINT8 kIfTypeEthernet = 1;
constexpr UINT8 kIfTypeIeee80211 = 71;

enum class NicMedia {
  Present,         // link up
  Absent,          // no cable, no network in range: EFI_NO_MEDIA
  NotReady,        // link being negotiated: EFI_NOT_READY (up for DHCP)
  DetectionError,  // the adapter cannot tell: NicOptions::DetectionStatus (up for DHCP)
};

struct NicAddress {
  Ipv4 Address{};
  Ipv4 SubnetMask = {255, 255, 255, 0};
  Ipv4 Gateway{};  // 0.0.0.0: none
  std::vector<Ipv4> DnsServers;
};

struct NicDhcp {
  std::optional<uint64_t> Delay;  // virtual time from the start of DHCP to the lease; none: never
  NicAddress Lease;
};

inline const NicDhcp kNoDhcpServer = {std::nullopt, {}};

struct NicOptions {
  std::u16string Name = u"eth0";  // IfInfo->Name, at most 31 characters
  std::array<uint8_t, 6> Mac = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
  UINT8 IfType = kIfTypeEthernet;
  bool Wireless = false;
  std::string Ssid = "SimNet";        // of a wireless adapter: its Wi-Fi node; empty: none
  bool WirelessProtocol = true;       // of a wireless adapter: the connection protocol on the handle
  bool ConfigProtocol = true;         // false: no EFI_IP4_CONFIG2_PROTOCOL (HandleProtocol fails)
  bool AdapterInformation = true;     // the media state through EFI_ADAPTER_INFORMATION_PROTOCOL
  bool SimpleNetwork = true;          // EFI_SIMPLE_NETWORK_PROTOCOL
  bool MediaPresentSupported = true;  // its Mode->MediaPresentSupported
  bool HttpService = true;            // EFI_HTTP_SERVICE_BINDING_PROTOCOL (sim/Http.h)
  // false: the firmware's network stack did not load on the card (the 2025.02 generation
  // without a random-number source): the card's device path and link-state protocols only,
  // no IPv4 service binding, configuration or HTTP service binding.
  bool Ip4Stack = true;
  NicMedia Media = NicMedia::Present;
  EFI_STATUS DetectionStatus = EFI_DEVICE_ERROR;           // answered for NicMedia::DetectionError
  EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyStatic;  // at power-on; Dhcp starts DHCP at once
  // Under the static policy: the manual configuration at power-on. An Address of 0.0.0.0
  // leaves the interface without one (the gateway and DNS servers still count).
  NicAddress Static;
  NicDhcp Dhcp = {Seconds(3), {{192, 168, 1, 100}, {255, 255, 255, 0}, {192, 168, 1, 1}, {{192, 168, 1, 1}}}};
};

struct NicSetDataCall {
  EFI_IP4_CONFIG2_DATA_TYPE Type;
  UINTN DataSize;
  std::vector<uint8_t> Data;  // empty for NULL
  EFI_STATUS Status;
  uint64_t Time;
};

// Count of FailGetData / FailSetData for every call from now on.
constexpr unsigned kEveryCall = UINT_MAX;

class Nic {
 public:
  EFI_HANDLE Handle() const;
  const std::vector<uint8_t> &DevicePath() const;
  const NicOptions &Options() const;
  EFI_IP4_CONFIG2_PROTOCOL *Config();
  EFI_SIMPLE_NETWORK_PROTOCOL *SimpleNetwork();            // NULL without it
  EFI_ADAPTER_INFORMATION_PROTOCOL *AdapterInformation();  // NULL without it

  // --- what the application did and what it sees ---------------------------------------
  EFI_IP4_CONFIG2_POLICY Policy() const;
  Ipv4 StationAddress() const;  // 0.0.0.0 while it has none
  bool DhcpRunning() const;     // started and no lease yet
  // The policies of the successful SetData(Policy) calls, in order, repeats included.
  std::vector<EFI_IP4_CONFIG2_POLICY> PolicyHistory() const;
  const std::vector<NicSetDataCall> &SetDataCalls() const;
  size_t GetDataCalls(EFI_IP4_CONFIG2_DATA_TYPE Type) const;
  size_t RouteCount() const;

  // --- the world around it -----------------------------------------------------------------
  void SetMedia(NicMedia Media);
  void AddRoutes(size_t Count);  // routes to 10.N.0.0/16 through the gateway in force
  // After Skip calls that work, the next Count calls of GetData (SetData) for Type answer
  // Status and do nothing. Count 0 disarms.
  void FailGetData(EFI_IP4_CONFIG2_DATA_TYPE Type, EFI_STATUS Status, unsigned Count = 1, unsigned Skip = 0);
  void FailSetData(EFI_IP4_CONFIG2_DATA_TYPE Type, EFI_STATUS Status, unsigned Count = 1, unsigned Skip = 0);

  struct State;
  explicit Nic(std::unique_ptr<State> S);
  ~Nic();
  Nic(const Nic &) = delete;
  Nic &operator=(const Nic &) = delete;
  State &Inside() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// A NIC on a new handle, after the handles that exist.
Nic &AddNic(Machine &M, const NicOptions &Options = {});

}  // namespace sim
