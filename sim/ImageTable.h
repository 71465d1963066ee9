// The inside of the image services (sim/Images.h): the images a test registered, the images
// LoadImage made of them, and the records of the calls, one table per machine.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/uefi/LoadedImage.h"
#include "sim/HandleDatabase.h"
#include "sim/Images.h"

namespace sim {

struct RegisteredImage {
  std::vector<uint8_t> Bytes;
  ImageOptions Options;
};

enum class ImageState {
  Loaded,    // by LoadImage, may be started
  Refused,   // loaded but refused by Secure Boot: may only be unloaded
  Running,   // inside StartImage (or it took the machine over)
  Returned,  // started and returned: unloaded
  Unloaded,  // by UnloadImage
  Dropped,   // left loaded when the machine powered on again
};

// One image made by LoadImage. Its memory is the simulator's, not the machine's pool, so the
// application's leak report shows only what the application allocated; an image it leaves
// loaded shows in LiveImages instead.
struct LoadedImageEntry {
  const RegisteredImage *Image;
  EFI_HANDLE Handle;
  ImageState State;
  std::vector<uint8_t> Copy;  // ImageBase, ImageSize
  std::vector<uint8_t> Path;  // FilePath and the loaded image device path; empty for none
  EFI_LOADED_IMAGE_PROTOCOL Protocol{};
};

class ImageTable {
 public:
  void Register(std::vector<uint8_t> Bytes, ImageOptions Options);
  const RegisteredImage *Match(const VOID *Buffer, UINTN Size) const;
  // NULL for a handle that LoadImage did not make.
  LoadedImageEntry *Find(EFI_HANDLE Handle);
  LoadedImageEntry &Add(const RegisteredImage &Image, EFI_HANDLE Handle, ImageState State);
  std::vector<std::string> Live() const;
  // Power-on: the images a run left loaded are gone with their handles.
  void PowerOn(HandleDatabase &Handles);

  bool SecureBoot = false;
  std::vector<LoadImageRecord> LoadCalls;
  std::vector<ImageRun> Runs;
  size_t UnloadCalls = 0;

 private:
  std::deque<RegisteredImage> registered_;  // a deque: entries keep their address
  std::deque<LoadedImageEntry> loaded_;     // the application may hold a protocol of an unloaded one
};

}  // namespace sim
