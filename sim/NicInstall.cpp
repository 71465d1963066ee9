// NICs added to a machine, and which NIC a protocol interface belongs to.
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "sim/DevicePathBuilder.h"
#include "sim/HttpState.h"
#include "sim/MachineImpl.h"
#include "sim/NicState.h"

namespace sim {

namespace {

// Creates NICs on a machine and keeps a process-wide map from interface addresses back to their
// NIC. AddNic checks the options, builds the State, installs the chosen protocols on a new handle,
// records the addresses and then lets DHCP start. Protocol functions receive just an interface
// pointer and find their State through NicOf. The map is shared by all machines and guarded by
// gMutex.
std::mutex gMutex;

// Every NIC ever added, by the addresses of its interfaces: the application may hold them
// for as long as its machine runs.
std::unordered_map<const VOID *, Nic *> &Interfaces() {
  // Allocated once and not destroyed, so lookups still work while other static objects are being
  // torn down.
  static auto *Owners = new std::unordered_map<const VOID *, Nic *>;
  return *Owners;
}

std::vector<uint8_t> PathOf(Machine &M, const NicOptions &Options) {
  DevicePathBuilder Path;
  // Taking the next PCI device number keeps paths distinct even for NICs with equal MAC addresses.
  Path.PciRoot(0).Pci(M.Internals().NextPciDevice++, 0).Mac(Options.Mac, Options.IfType);
  if (Options.Wireless && !Options.Ssid.empty()) Path.WiFi(Options.Ssid);
  return Path.End();
}

void Install(Nic::State &S) {
  const NicOptions &Options = S.Options;
  Machine &M = S.M;
  M.InstallProtocol(S.Handle, gEfiDevicePathProtocolGuid, S.InstalledPath.Data());
  if (Options.SimpleNetwork) M.InstallProtocol(S.Handle, gEfiSimpleNetworkProtocolGuid, &S.Snp);
  if (Options.AdapterInformation) M.InstallProtocol(S.Handle, gEfiAdapterInformationProtocolGuid, &S.Aip);
  if (Options.Wireless && Options.WirelessProtocol) {
    M.InstallProtocol(S.Handle, gEfiWiFi2ProtocolGuid, S.Wireless.data());
  }
  // Without the IPv4 stack, ConfigProtocol and HttpService have no effect.
  if (!Options.Ip4Stack) return;
  M.InstallProtocol(S.Handle, gEfiIp4ServiceBindingProtocolGuid, &S.Binding);
  if (Options.ConfigProtocol) M.InstallProtocol(S.Handle, gEfiIp4Config2ProtocolGuid, &S.Config);
  if (Options.HttpService) M.InstallProtocol(S.Handle, gEfiHttpServiceBindingProtocolGuid, &S.HttpBinding);
}

}  // namespace

Nic &AddNic(Machine &M, const NicOptions &Options) {
  // The limit leaves room for the terminator. Both checks come before PathOf, which uses up a PCI
  // device number.
  if (Options.Name.size() >= EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE) {
    throw std::invalid_argument("AddNic: a name of more than 31 characters");
  }
  if (Options.Policy != Ip4Config2PolicyStatic && Options.Policy != Ip4Config2PolicyDhcp) {
    throw std::invalid_argument("AddNic: no such policy");
  }
  auto S = std::make_unique<Nic::State>(M, Options, PathOf(M, Options));
  FillHttpServiceBinding(S->HttpBinding);
  S->Handle = M.NewHandle();
  Install(*S);
  // Taken before the move empties S; the State itself stays at its heap address, so the installed
  // pointers remain valid.
  Nic::State &Inside = *S;
  auto *Added = new Nic(std::move(S));
  {
    std::lock_guard<std::mutex> Lock(gMutex);
    // Addresses are recorded even for interfaces the options left uninstalled. Nothing in this
    // block may call NicOf, as the mutex is not recursive.
    for (const VOID *Interface : {static_cast<const VOID *>(&Inside.Config), static_cast<const VOID *>(&Inside.Binding),
                                  static_cast<const VOID *>(&Inside.HttpBinding),
                                  static_cast<const VOID *>(&Inside.Snp), static_cast<const VOID *>(&Inside.Aip)}) {
      Interfaces()[Interface] = Added;
    }
  }
  // The constructor does not start DHCP; with a zero delay and the link up, the lease is there
  // when AddNic returns.
  Inside.Reconsider();
  return *Added;
}

Nic::State *NicOf(const VOID *Interface) {
  std::lock_guard<std::mutex> Lock(gMutex);
  auto Found = Interfaces().find(Interface);
  return Found == Interfaces().end() ? nullptr : &Found->second->Inside();
}

}  // namespace sim
