// A graphics output device for the simulated machine: a graphics output protocol on a handle
// of its own, whose QueryMode hands out the mode information in the machine's pool (the
// caller frees it, so a missing free shows as a leak).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/Uefi.h"
#include "sim/Machine.h"

namespace sim {

struct GraphicsMode {
  UINT32 HorizontalResolution;
  UINT32 VerticalResolution;
};

class GraphicsOutput {
 public:
  GraphicsOutput(Machine &M, std::vector<GraphicsMode> Modes, UINT32 CurrentMode);
  ~GraphicsOutput();  // the protocol and its handle go
  GraphicsOutput(const GraphicsOutput &) = delete;
  GraphicsOutput &operator=(const GraphicsOutput &) = delete;

  void FailQueryMode(UINT32 ModeNumber, EFI_STATUS Status);  // EFI_SUCCESS: works again
  size_t QueryModeCalls() const { return queryModeCalls_; }
  EFI_HANDLE Handle() const { return handle_; }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Protocol() { return &binding_.Protocol; }

 private:
  struct Binding {
    EFI_GRAPHICS_OUTPUT_PROTOCOL Protocol;  // first: This is the binding
    GraphicsOutput *Owner;
  };
  static EFI_STATUS EFIAPI QueryModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                                          EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);
  static EFI_STATUS EFIAPI SetModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber);
  static EFI_STATUS EFIAPI BltThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                    EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                                    UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta);
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION InfoOf(UINT32 ModeNumber) const;

  Machine &machine_;
  std::vector<GraphicsMode> modes_;
  std::map<UINT32, EFI_STATUS> failures_;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION currentInfo_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode_{};
  Binding binding_{};
  EFI_HANDLE handle_ = nullptr;
  size_t queryModeCalls_ = 0;
};

// Keep the result for as long as the device is to be there (and no longer than the machine).
[[nodiscard]] std::unique_ptr<GraphicsOutput> AddGraphicsOutput(Machine &M, std::vector<GraphicsMode> Modes,
                                                                UINT32 CurrentMode = 0);

}  // namespace sim
