// LoadImage from a buffer, or from a file the device path names: the bytes must be those of a
// registered image, which Secure Boot may refuse; the new handle carries the loaded image and
// its device path.
#include "sim/DevicePathNodes.h"
#include "sim/ImageFile.h"
#include "sim/ImageServices.h"
#include "sim/MachineImpl.h"

namespace sim {

namespace {

// Makes an owned copy, so the call record and the loaded image never point into the caller's path.
// NULL gives an empty vector, which later stands for "no path".
std::vector<uint8_t> PathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) return {};
  const auto *Start = reinterpret_cast<const uint8_t *>(Path);
  return std::vector<uint8_t>(Start, Start + PathSize(Path));
}

// EFI_SECURITY_VIOLATION still makes the handle; other refusals do not.
EFI_STATUS SecureBootAnswer(const ImageTable &Images, const RegisteredImage &Image) {
  // A signed image passes whatever its Refusal says; Refusal counts only when Secure Boot is on
  // and the image is unsigned.
  if (!Images.SecureBoot || Image.Options.Signed) return EFI_SUCCESS;
  return Image.Options.Refusal;
}

EFI_HANDLE InstallImage(Machine::Impl &M, const RegisteredImage &Image, EFI_HANDLE Parent,
                        std::vector<uint8_t> Path, ImageState State) {
  LoadedImageEntry &Entry = M.Images.Add(Image, M.Handles.NewHandle(), State);
  // The path must sit in the entry before its address is taken: FilePath and the device path
  // protocol both point at these bytes. The entry lives in a deque that only grows at its end, so
  // the pointers stay good.
  Entry.Path = std::move(Path);
  auto *FilePath = Entry.Path.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Entry.Path.data());
  EFI_LOADED_IMAGE_PROTOCOL &Loaded = Entry.Protocol;
  Loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Loaded.ParentHandle = Parent;
  Loaded.SystemTable = &M.SystemTable;
  Loaded.FilePath = FilePath;
  Loaded.ImageBase = Entry.Copy.data();
  Loaded.ImageSize = Entry.Copy.size();
  Loaded.ImageCodeType = EfiLoaderCode;
  Loaded.ImageDataType = EfiLoaderData;
  EFI_HANDLE Handle = Entry.Handle;
  M.Handles.Install(&Handle, &gEfiLoadedImageProtocolGuid, &Loaded, false);
  // Without a device path the protocol is there with a NULL interface.
  M.Handles.Install(&Handle, &gEfiLoadedImageDevicePathProtocolGuid, FilePath, false);
  return Handle;
}

EFI_STATUS Load(Machine::Impl &M, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer,
                UINTN SourceSize, EFI_HANDLE *ImageHandle, LoadImageRecord &Call) {
  // This refusal leaves *ImageHandle untouched; the later ones leave it NULL.
  if (ImageHandle == nullptr || M.Handles.Find(Parent, gEfiLoadedImageProtocolGuid) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *ImageHandle = nullptr;
  if (DevicePath != nullptr && PathSize(DevicePath) == 0) return EFI_INVALID_PARAMETER;
  // Recorded before anything is read or matched, so a call that fails further on still shows its
  // path.
  Call.DevicePath = PathBytes(DevicePath);
  std::vector<uint8_t> FromDevice;
  EFI_HANDLE Device = nullptr;
  // SourceBuffer and SourceSize are redirected to the file's bytes only here; the record keeps the
  // caller's values.
  if (SourceBuffer == nullptr) {
    EFI_STATUS Read = ReadImageFile(M, DevicePath, &FromDevice, &Device);
    if (EFI_ERROR(Read)) return Read;
    SourceBuffer = FromDevice.data();
    SourceSize = FromDevice.size();
  }
  // Size 0 is turned away before Match, which would accept it if an empty image were registered.
  const RegisteredImage *Image = SourceSize == 0 ? nullptr : M.Images.Match(SourceBuffer, SourceSize);
  if (Image == nullptr) return EFI_LOAD_ERROR;
  Call.Name = Image->Options.Name;
  EFI_STATUS Refusal = SecureBootAnswer(M.Images, *Image);
  // With Refusal EFI_ACCESS_DENIED the call ends here without a handle. With
  // EFI_SECURITY_VIOLATION it goes on, and the caller gets both a handle in state Refused and the
  // error.
  if (EFI_ERROR(Refusal) && Refusal != EFI_SECURITY_VIOLATION) return Refusal;
  ImageState State = EFI_ERROR(Refusal) ? ImageState::Refused : ImageState::Loaded;
  *ImageHandle = InstallImage(M, *Image, Parent, Call.DevicePath, State);
  // Still NULL when the image came from a buffer.
  M.Images.Find(*ImageHandle)->Protocol.DeviceHandle = Device;
  return Refusal;
}

}  // namespace

EFI_STATUS EFIAPI LoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                            VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle) {
  Machine::Impl &M = Active();
  LoadImageRecord Call{BootPolicy, ParentImageHandle, {}, SourceBuffer != nullptr, SourceSize, EFI_SUCCESS, {}};
  // Load has many exits, so the record is completed and stored here, once for each of them.
  EFI_STATUS Status = Load(M, ParentImageHandle, DevicePath, SourceBuffer, SourceSize, ImageHandle, Call);
  Call.Status = Status;
  M.Images.LoadCalls.push_back(std::move(Call));
  return Status;
}

}  // namespace sim
