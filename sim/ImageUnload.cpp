// UnloadImage of an image that was loaded and not started (refused ones included).
#include "sim/ImageServices.h"
#include "sim/MachineImpl.h"

namespace sim {

EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE ImageHandle) {
  Machine::Impl &M = Active();
  M.Images.UnloadCalls++;
  LoadedImageEntry *Entry = M.Images.Find(ImageHandle);
  if (Entry == nullptr || (Entry->State != ImageState::Loaded && Entry->State != ImageState::Refused)) {
    return EFI_INVALID_PARAMETER;
  }
  Entry->State = ImageState::Unloaded;
  M.Handles.RemoveHandle(Entry->Handle);
  return EFI_SUCCESS;
}

}  // namespace sim
