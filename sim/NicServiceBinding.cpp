// EFI_IP4_SERVICE_BINDING_PROTOCOL of a simulated NIC: the handle is found by it; children
// are not offered yet.
#include "sim/MachineImpl.h"
#include "sim/NicState.h"

namespace sim {

namespace {

EFI_STATUS Unoffered(EFI_SERVICE_BINDING_PROTOCOL *This, const char *Member) {
  Nic::State *S = NicOf(This);
  if (S == nullptr || This != &S->Binding) return EFI_INVALID_PARAMETER;
  S->Serve();
  return S->M.Internals().Unsupported(Member);
}

EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  return Unoffered(This, "Ip4ServiceBinding.CreateChild");
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  return Unoffered(This, "Ip4ServiceBinding.DestroyChild");
}

}  // namespace

void FillIp4ServiceBinding(EFI_SERVICE_BINDING_PROTOCOL &Protocol) {
  Protocol.CreateChild = CreateChild;
  Protocol.DestroyChild = DestroyChild;
}

}  // namespace sim
