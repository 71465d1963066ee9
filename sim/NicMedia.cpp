// The link state of a simulated NIC: its adapter information protocol with the media state
// record, and its simple network protocol, of which GetStatus is offered.
#include <cstring>

#include "sim/Guid.h"
#include "sim/MachineImpl.h"
#include "sim/NicState.h"

namespace sim {

namespace {

// Reports the link to the application in two ways, both drawn from State::Media. The adapter
// information protocol answers with a freshly allocated media state record, and GetStatus
// refreshes MediaPresent in the shared Mode structure. The two differ in detail: the record tells
// present, absent and not ready apart, while LinkUp treats everything but absent as up. A
// detection error replaces either answer with the status from the options.
EFI_STATUS MediaState(NicMedia Media) {
  switch (Media) {
    case NicMedia::Present: return EFI_SUCCESS;
    case NicMedia::Absent: return EFI_NO_MEDIA;
    default: return EFI_NOT_READY;
  }
}

Nic::State *AipOwner(EFI_ADAPTER_INFORMATION_PROTOCOL *This) {
  Nic::State *S = NicOf(This);
  return S != nullptr && This == &S->Aip ? S : nullptr;
}

EFI_STATUS EFIAPI GetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL *This, const EFI_GUID *InformationType,
                                 VOID **InformationBlock, UINTN *InformationBlockSize) {
  Nic::State *S = AipOwner(This);
  if (S == nullptr || InformationType == nullptr || InformationBlock == nullptr || InformationBlockSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  S->Serve();
  if (!SameGuid(*InformationType, gEfiAdapterInfoMediaStateGuid)) return EFI_UNSUPPORTED;
  // Returns before anything is allocated, leaving the caller's outputs unchanged.
  if (S->Media == NicMedia::DetectionError) return S->Options.DetectionStatus;
  VOID *Block = nullptr;
  // Each call takes a new block from the simulated machine's memory and keeps no pointer to it, so
  // the block belongs to the caller.
  if (EFI_ERROR(S->M.Memory().Allocate(EfiBootServicesData, sizeof(EFI_ADAPTER_INFO_MEDIA_STATE), &Block))) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The outputs below are written only once the allocation has succeeded.
  static_cast<EFI_ADAPTER_INFO_MEDIA_STATE *>(Block)->MediaState = MediaState(S->Media);
  *InformationBlock = Block;
  *InformationBlockSize = sizeof(EFI_ADAPTER_INFO_MEDIA_STATE);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL *This, const EFI_GUID *InformationType,
                                 VOID *InformationBlock, UINTN InformationBlockSize) {
  Nic::State *S = AipOwner(This);
  if (S == nullptr || InformationType == nullptr || InformationBlock == nullptr) return EFI_INVALID_PARAMETER;
  S->Serve();
  // The media state is known but read-only; other types are not known at all, hence the two
  // statuses.
  return SameGuid(*InformationType, gEfiAdapterInfoMediaStateGuid) ? EFI_WRITE_PROTECTED : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetSupportedTypes(EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID **InfoTypesBuffer,
                                    UINTN *InfoTypesBufferCount) {
  Nic::State *S = AipOwner(This);
  if (S == nullptr || InfoTypesBuffer == nullptr || InfoTypesBufferCount == nullptr) return EFI_INVALID_PARAMETER;
  S->Serve();
  VOID *Buffer = nullptr;
  if (EFI_ERROR(S->M.Memory().Allocate(EfiBootServicesData, sizeof(EFI_GUID), &Buffer))) return EFI_OUT_OF_RESOURCES;
  // The caller gets its own copy of the GUID in allocated memory, not a pointer to the global.
  std::memcpy(Buffer, &gEfiAdapterInfoMediaStateGuid, sizeof(EFI_GUID));
  *InfoTypesBuffer = static_cast<EFI_GUID *>(Buffer);
  *InfoTypesBufferCount = 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetStatus(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 *InterruptStatus, VOID **TxBuf) {
  Nic::State *S = NicOf(This);
  if (S == nullptr || This != &S->Snp) return EFI_INVALID_PARAMETER;
  S->Serve();
  // Mode is reachable by the application through Snp.Mode; the constructor sets the state this
  // test expects.
  if (S->Mode.State != EfiSimpleNetworkInitialized) return EFI_NOT_STARTED;
  // Leaves MediaPresent at its last value, since the link could not be determined.
  if (S->Media == NicMedia::DetectionError) return S->Options.DetectionStatus;
  // Both outputs are optional; no interrupt and no finished transmit buffer are ever reported.
  if (InterruptStatus != nullptr) *InterruptStatus = 0;
  if (TxBuf != nullptr) *TxBuf = nullptr;
  // SetMedia does not touch Mode, so after a link change MediaPresent stays old until this runs.
  // Without MediaPresentSupported it keeps the FALSE set by the constructor.
  if (S->Mode.MediaPresentSupported) S->Mode.MediaPresent = S->LinkUp() ? TRUE : FALSE;
  return EFI_SUCCESS;
}

}  // namespace

// Fills the function pointers alone; which NIC is meant is worked out from This on each call.
void FillAdapterInformation(EFI_ADAPTER_INFORMATION_PROTOCOL &Protocol) {
  Protocol.GetInformation = GetInformation;
  Protocol.SetInformation = SetInformation;
  Protocol.GetSupportedTypes = GetSupportedTypes;
}

// A member the machine does not offer: EFI_UNSUPPORTED, and the call recorded.
#define SNP_UNSUPPORTED(Member) \
  Protocol.Member = [](auto...) -> EFI_STATUS { return Active().Unsupported("SimpleNetwork." #Member); }

// Mode is not set here: the State constructor points it at the NIC's own structure after this
// call.
void FillSimpleNetwork(EFI_SIMPLE_NETWORK_PROTOCOL &Protocol) {
  Protocol.Revision = 0x00010000;
  Protocol.GetStatus = GetStatus;
  SNP_UNSUPPORTED(Start);
  SNP_UNSUPPORTED(Stop);
  SNP_UNSUPPORTED(Initialize);
  SNP_UNSUPPORTED(Reset);
  SNP_UNSUPPORTED(Shutdown);
  SNP_UNSUPPORTED(ReceiveFilters);
  SNP_UNSUPPORTED(StationAddress);
  SNP_UNSUPPORTED(Statistics);
  SNP_UNSUPPORTED(MCastIpToMac);
  SNP_UNSUPPORTED(NvData);
  SNP_UNSUPPORTED(Transmit);
  SNP_UNSUPPORTED(Receive);
}

}  // namespace sim
