/*
 * Serves a graphics output protocol from a fixed list of modes. The constructor fills the protocol
 * table with static functions and installs it on a fresh handle; QueryMode and SetMode get from
 * This back to the owning object through the binding that encloses the table. QueryMode copies a
 * mode's description into a new pool buffer, while SetMode rewrites the one shared current
 * description in place, so the Info pointer clients read stays the same. Nothing is drawn: Blt
 * only answers EFI_UNSUPPORTED.
 */
#include "sim/GraphicsOutput.h"

#include <stdexcept>

namespace sim {

GraphicsOutput::GraphicsOutput(Machine &M, std::vector<GraphicsMode> Modes, UINT32 CurrentMode)
    : machine_(M), modes_(std::move(Modes)) {
  // An empty list fails here too, since mode 0 >= size 0. The throw comes before a handle exists,
  // so there is nothing to undo.
  if (CurrentMode >= modes_.size()) {
    throw std::invalid_argument("AddGraphicsOutput: the current mode is not one of the modes");
  }
  currentInfo_ = InfoOf(CurrentMode);
  mode_.MaxMode = static_cast<UINT32>(modes_.size());
  mode_.Mode = CurrentMode;
  mode_.Info = &currentInfo_;
  mode_.SizeOfInfo = sizeof(currentInfo_);
  binding_.Protocol.QueryMode = QueryModeThunk;
  binding_.Protocol.SetMode = SetModeThunk;
  binding_.Protocol.Blt = BltThunk;
  binding_.Protocol.Mode = &mode_;
  binding_.Owner = this;
  handle_ = machine_.NewHandle();
  machine_.InstallProtocol(handle_, gEfiGraphicsOutputProtocolGuid, &binding_.Protocol);
}

GraphicsOutput::~GraphicsOutput() {
  machine_.UninstallProtocol(handle_, gEfiGraphicsOutputProtocolGuid);
  machine_.RemoveHandle(handle_);
}

void GraphicsOutput::FailQueryMode(UINT32 ModeNumber, EFI_STATUS Status) {
  if (Status == EFI_SUCCESS) {
    failures_.erase(ModeNumber);
  } else {
    failures_[ModeNumber] = Status;
  }
}

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION GraphicsOutput::InfoOf(UINT32 ModeNumber) const {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Info{};
  Info.HorizontalResolution = modes_[ModeNumber].HorizontalResolution;
  Info.VerticalResolution = modes_[ModeNumber].VerticalResolution;
  Info.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  // Scan lines carry no padding: a mode 800 pixels wide reports 800 pixels per scan line.
  Info.PixelsPerScanLine = Info.HorizontalResolution;
  return Info;
}

EFI_STATUS EFIAPI GraphicsOutput::QueryModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber,
                                                 UINTN *SizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  GraphicsOutput &Self = *reinterpret_cast<Binding *>(This)->Owner;
  Self.queryModeCalls_++;
  // Bad arguments win over a configured failure, so a failure set for a mode number past the list
  // never shows. The call has been counted by now either way.
  if (SizeOfInfo == nullptr || Info == nullptr || ModeNumber >= Self.modes_.size()) return EFI_INVALID_PARAMETER;
  auto Failure = Self.failures_.find(ModeNumber);
  if (Failure != Self.failures_.end()) return Failure->second;
  VOID *Buffer = nullptr;
  EFI_STATUS Status = Self.machine_.Memory().Allocate(EfiBootServicesData, sizeof(**Info), &Buffer);
  // The caller's Info and SizeOfInfo are written only after this point; a failed call leaves them
  // as they were.
  if (EFI_ERROR(Status)) return Status;
  *static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(Buffer) = Self.InfoOf(ModeNumber);
  *Info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(Buffer);
  *SizeOfInfo = sizeof(**Info);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GraphicsOutput::SetModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber) {
  GraphicsOutput &Self = *reinterpret_cast<Binding *>(This)->Owner;
  if (ModeNumber >= Self.modes_.size()) return EFI_UNSUPPORTED;
  Self.mode_.Mode = ModeNumber;
  Self.currentInfo_ = Self.InfoOf(ModeNumber);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GraphicsOutput::BltThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                           EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                                           UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height,
                                           UINTN Delta) {
  return EFI_UNSUPPORTED;
}

std::unique_ptr<GraphicsOutput> AddGraphicsOutput(Machine &M, std::vector<GraphicsMode> Modes, UINT32 CurrentMode) {
  return std::make_unique<GraphicsOutput>(M, std::move(Modes), CurrentMode);
}

}  // namespace sim
