// StartImage: the image's Run function on the caller's path, its load options recorded as it
// found them; an application is unloaded when it returns, an image that takes over ends the run.
#include <cstring>

#include "sim/ImageServices.h"
#include "sim/MachineImpl.h"

namespace sim {

namespace {

// The UCS-2 text of the options, read no further than LoadOptionsSize bytes.
std::u16string OptionsText(const EFI_LOADED_IMAGE_PROTOCOL &Loaded) {
  std::u16string Text;
  if (Loaded.LoadOptions == nullptr) return Text;
  const auto *Bytes = static_cast<const uint8_t *>(Loaded.LoadOptions);
  for (UINT32 Offset = 0; Offset + sizeof(CHAR16) <= Loaded.LoadOptionsSize; Offset += sizeof(CHAR16)) {
    CHAR16 Char;
    std::memcpy(&Char, Bytes + Offset, sizeof(Char));
    if (Char == 0) break;
    Text.push_back(Char);
  }
  return Text;
}

ImageRun RunRecord(Machine::Impl &M, const LoadedImageEntry &Entry) {
  const EFI_LOADED_IMAGE_PROTOCOL &Loaded = Entry.Protocol;
  return ImageRun{Entry.Image->Options.Name, Loaded.LoadOptions != nullptr, Loaded.LoadOptionsSize,
                  OptionsText(Loaded), EFI_SUCCESS, M.Time.Now()};
}

}  // namespace

EFI_STATUS EFIAPI StartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData) {
  Machine::Impl &M = Active();
  LoadedImageEntry *Entry = M.Images.Find(ImageHandle);
  if (Entry == nullptr) return EFI_INVALID_PARAMETER;
  if (Entry->State == ImageState::Refused) return EFI_SECURITY_VIOLATION;
  if (Entry->State != ImageState::Loaded) return EFI_INVALID_PARAMETER;
  if (ExitDataSize != nullptr) *ExitDataSize = 0;
  if (ExitData != nullptr) *ExitData = nullptr;

  Entry->State = ImageState::Running;
  size_t RunIndex = M.Images.Runs.size();
  M.Images.Runs.push_back(RunRecord(M, *Entry));
  const ImageOptions &Options = Entry->Image->Options;
  EFI_STATUS Status = Options.Returns;
  if (Options.Run) {
    StartedImage Started{Entry->Handle, &Entry->Protocol, &M.SystemTable};
    Status = Options.Run(Started);
  }
  M.Images.Runs[RunIndex].Returned = Status;
  if (Options.TakesOver) M.TakeOver(Options.Name);

  Entry->State = ImageState::Returned;
  M.Handles.RemoveHandle(Entry->Handle);
  return Status;
}

}  // namespace sim
