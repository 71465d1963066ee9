/*
 * Keeps the registered images and the entries made from them, and finds them by bytes or by
 * handle. Entries are never erased: a state change marks their end, because protocol pointers into
 * them may still be held.
 */
#include "sim/ImageTable.h"

#include <cstring>
#include <stdexcept>

namespace sim {

void ImageTable::Register(std::vector<uint8_t> Bytes, ImageOptions Options) {
  if (Match(Bytes.data(), Bytes.size()) != nullptr) {
    throw std::invalid_argument("RegisterImage: these bytes are registered already");
  }
  // Named images count too: an unnamed one registered third is "image 3".
  if (Options.Name.empty()) Options.Name = "image " + std::to_string(registered_.size() + 1);
  registered_.push_back(RegisteredImage{std::move(Bytes), std::move(Options)});
}

const RegisteredImage *ImageTable::Match(const VOID *Buffer, UINTN Size) const {
  for (const RegisteredImage &Image : registered_) {
    // The Size test keeps memcmp away from the possibly NULL pointers of empty buffers.
    if (Image.Bytes.size() == Size && (Size == 0 || std::memcmp(Image.Bytes.data(), Buffer, Size) == 0)) {
      return &Image;
    }
  }
  return nullptr;
}

LoadedImageEntry *ImageTable::Find(EFI_HANDLE Handle) {
  for (LoadedImageEntry &Entry : loaded_) {
    if (Entry.Handle == Handle && Handle != nullptr) return &Entry;
  }
  return nullptr;
}

LoadedImageEntry &ImageTable::Add(const RegisteredImage &Image, EFI_HANDLE Handle, ImageState State) {
  loaded_.push_back(LoadedImageEntry{&Image, Handle, State, Image.Bytes, {}, {}});
  return loaded_.back();
}

std::vector<std::string> ImageTable::Live() const {
  std::vector<std::string> Names;
  for (const LoadedImageEntry &Entry : loaded_) {
    if (Entry.State == ImageState::Loaded || Entry.State == ImageState::Refused) {
      Names.push_back(Entry.Image->Options.Name);
    }
  }
  return Names;
}

void ImageTable::PowerOn(HandleDatabase &Handles) {
  for (LoadedImageEntry &Entry : loaded_) {
    // StartImage and UnloadImage have already removed the handles of these.
    if (Entry.State == ImageState::Returned || Entry.State == ImageState::Unloaded) continue;
    Handles.RemoveHandle(Entry.Handle);
    Entry.State = ImageState::Dropped;
  }
}

}  // namespace sim
