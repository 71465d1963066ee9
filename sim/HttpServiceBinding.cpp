// EFI_HTTP_SERVICE_BINDING_PROTOCOL of a simulated NIC: children of the machine's HTTP stack.
#include "sim/HttpState.h"

namespace sim {

namespace {

Nic::State *Owner(EFI_SERVICE_BINDING_PROTOCOL *This) {
  Nic::State *S = NicOf(This);
  // Finding a NIC is not enough: This must be the address of that NIC's HTTP binding, so another
  // of its interfaces is refused.
  return S != nullptr && This == &S->HttpBinding ? S : nullptr;
}

EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  Nic::State *S = Owner(This);
  if (S == nullptr || ChildHandle == nullptr) return EFI_INVALID_PARAMETER;
  S->Serve();
  if (*ChildHandle != nullptr) {
    return S->M.Internals().Unsupported("HttpServiceBinding.CreateChild onto an existing handle");
  }
  HttpServer::State &Server = Http(S->M).Inside();
  // The fault is checked before a child is made, so the caller's handle stays NULL and no creation
  // is counted.
  if (EFI_ERROR(Server.Faults.CreateChild)) return Server.Faults.CreateChild;
  *ChildHandle = Server.NewChild(*S).Handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  Nic::State *S = Owner(This);
  if (S == nullptr) return EFI_INVALID_PARAMETER;
  S->Serve();
  HttpServer::State &Server = Http(S->M).Inside();
  HttpChild *C = Server.ChildOn(ChildHandle);
  // ChildOn searches the children of the whole machine, hence the check of the NIC. A second
  // destroy of the same handle also ends here, since ChildOn skips children that are gone.
  if (C == nullptr || &C->Nic != S) return EFI_INVALID_PARAMETER;
  Server.Destroy(*C);
  return EFI_SUCCESS;
}

}  // namespace

void FillHttpServiceBinding(EFI_SERVICE_BINDING_PROTOCOL &Protocol) {
  Protocol.CreateChild = CreateChild;
  Protocol.DestroyChild = DestroyChild;
}

}  // namespace sim
