// A fresh copy of an image file for one boot: the shared object loaded with its globals at
// their initial values, and unloaded again when the run is over.
#pragma once

#include <string>

#include "platform/Uefi.h"

namespace sim {

class ImageFile {
 public:
  // Throws std::runtime_error when the file cannot be loaded, has no EfiMain, or is loaded
  // already (its globals would not start fresh).
  explicit ImageFile(std::string Path);
  ~ImageFile();  // unloads without the check of Unload
  ImageFile(const ImageFile &) = delete;
  ImageFile &operator=(const ImageFile &) = delete;

  EFI_IMAGE_ENTRY_POINT EntryPoint() const { return entry_; }
  VOID *Base() const { return base_; }
  UINT64 Size() const { return size_; }
  // Throws std::runtime_error when the file is still loaded afterwards.
  void Unload();

  static bool Resident(const std::string &Path);

 private:
  std::string path_;
  void *library_ = nullptr;
  EFI_IMAGE_ENTRY_POINT entry_ = nullptr;
  VOID *base_ = nullptr;
  UINT64 size_ = 0;
};

}  // namespace sim
