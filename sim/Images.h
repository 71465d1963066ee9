// Images the simulated firmware loads and starts for the application: LoadImage, StartImage
// and UnloadImage of the boot services. A test registers the bytes of an image and what the
// image does when it is started; the application downloads those bytes and loads them.
//
//   std::vector<uint8_t> Vdi = sim::MakeImageBytes("vdi", 8192);
//   sim::RegisterImage(M, Vdi, {});                                  // returns EFI_SUCCESS
//   sim::ImageOptions Fails;
//   Fails.Returns = EFI_LOAD_ERROR;
//   sim::RegisterImage(M, Other, Fails);
//   ...
//   sim::StartedImages(M)[0].LoadOptions                             // u"-m"
//
// As the UEFI Specification describes the services:
//  - LoadImage(BootPolicy, Parent, DevicePath, SourceBuffer, SourceSize, &Handle): Parent
//    must be the handle of a loaded image, Handle not NULL, DevicePath NULL or well formed
//    (EFI_INVALID_PARAMETER). With a SourceBuffer the bytes are the image and DevicePath only
//    names it (it is copied into the new loaded image's FilePath; it may be NULL). Bytes that
//    are no registered image: EFI_LOAD_ERROR, *Handle NULL. With Secure Boot on
//    (SetSecureBoot) an image registered unsigned is refused with ImageOptions::Refusal:
//    EFI_SECURITY_VIOLATION creates the handle (loaded, may not be started: the caller must
//    UnloadImage it), EFI_ACCESS_DENIED does not. Without a SourceBuffer the image is the
//    file DevicePath names (sim/ImageFile.h): the handle with a simple file system whose
//    device path is the longest prefix of it, and the file-path nodes after that prefix;
//    EFI_NOT_FOUND when DevicePath is NULL, no such handle or file exists, EFI_LOAD_ERROR when
//    the file's bytes are no registered image. The new handle carries EFI_LOADED_IMAGE_PROTOCOL
//    (Revision, ParentHandle, SystemTable, FilePath (the whole path given), DeviceHandle (the
//    file system's handle when loaded from one, else NULL), ImageBase and ImageSize of a
//    private copy of the bytes, LoadOptions NULL and LoadOptionsSize 0) and
//    EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL (the copy of the device path given; a NULL
//    interface when none was given).
//  - StartImage(Handle, ...): EFI_INVALID_PARAMETER for a handle that is no image loaded by
//    LoadImage, or one started already; EFI_SECURITY_VIOLATION for one refused at load. It
//    records the run with the load options as the image finds them (read no further than
//    LoadOptionsSize), runs the image's Run function (if any) on the caller's path (in a
//    booted run, the application's thread), then returns ImageOptions::Returns (or what Run
//    returned); there is no exit data. An application is unloaded when it returns: its handle
//    and protocols are gone. An image that TakesOver never returns: the run ends
//    (Outcome::TookOver; attached, StartImage throws sim::ImageTookOver), as when an
//    operating system has started.
//  - UnloadImage(Handle) of a loaded image that was not started (a refused one included):
//    unloads it, EFI_SUCCESS; of a running image, one that returned or an unknown handle:
//    EFI_INVALID_PARAMETER.
// A loaded image's copy of the bytes and its protocols live in the simulator's memory, not in
// the machine's pool, so LiveAllocationsAtEnd shows only what the application allocated (a
// Run function's own pool allocations are the machine's like any other). Images loaded and
// neither started nor unloaded are reported by LiveImages() (a leak of the caller's), after
// the run too; the next Boot drops them with their handles. The registrations, the Secure Boot
// setting and the records of the calls stay from boot to boot.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Uefi.h"
#include "sim/Machine.h"

namespace sim {

// What an image's Run function sees.
struct StartedImage {
  EFI_HANDLE Handle;
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage;
  EFI_SYSTEM_TABLE *SystemTable;
};

struct ImageOptions {
  std::string Name;     // for the records; default: "image N" in order of registration
  bool Signed = true;   // passes Secure Boot
  EFI_STATUS Refusal = EFI_SECURITY_VIOLATION;  // LoadImage's answer under Secure Boot when unsigned
  EFI_STATUS Returns = EFI_SUCCESS;             // StartImage's answer when there is no Run
  std::function<EFI_STATUS(StartedImage &)> Run;
  bool TakesOver = false;  // StartImage never returns (after Run, if any)
};

// Distinct bytes that look like a PE image ("MZ" first), Size bytes long, made from Name.
std::vector<uint8_t> MakeImageBytes(const std::string &Name, size_t Size = 4096);

// Bytes that LoadImage will accept as this image from now on (for this machine); the same
// bytes twice throw std::invalid_argument.
void RegisterImage(Machine &M, std::vector<uint8_t> Bytes, ImageOptions Options);
void SetSecureBoot(Machine &M, bool Enforced);

struct LoadImageRecord {
  BOOLEAN BootPolicy;
  EFI_HANDLE Parent;
  std::vector<uint8_t> DevicePath;  // the bytes of the path given, its end node included; empty for NULL
  bool FromBuffer;
  UINTN SourceSize;
  EFI_STATUS Status;
  std::string Name;  // of the image loaded, empty when none
};

struct ImageRun {
  std::string Name;
  bool HadLoadOptions;         // LoadOptions not NULL at the start
  UINT32 LoadOptionsSize;
  std::u16string LoadOptions;  // the UCS-2 text of the options, up to their terminator or size
  EFI_STATUS Returned;
  uint64_t Time;               // virtual time of the start
};

const std::vector<LoadImageRecord> &LoadImageCalls(Machine &M);
const std::vector<ImageRun> &StartedImages(Machine &M);
size_t UnloadImageCalls(Machine &M);  // every call, refused ones included
// Names of the images loaded and neither started nor unloaded.
std::vector<std::string> LiveImages(Machine &M);

}  // namespace sim
