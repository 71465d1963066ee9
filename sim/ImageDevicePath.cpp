/*
 * Swaps the device path on the image handle: an earlier one is uninstalled, then a guarded copy of
 * the new bytes joins a process-wide list and is installed from there.
 */
#include "sim/ImageDevicePath.h"

#include <memory>
#include <mutex>

#include "platform/uefi/LoadedImage.h"
#include "sim/GuardedBytes.h"

namespace sim {

namespace {

std::mutex gMutex;

// Every copy ever installed: the application may still hold one that was replaced.
std::vector<std::unique_ptr<GuardedBytes>> &Copies() {
  static auto *Kept = new std::vector<std::unique_ptr<GuardedBytes>>;
  return *Kept;
}

}  // namespace

void SetImageDevicePath(Machine &M, const std::vector<uint8_t> &Path) {
  EFI_HANDLE Image = M.ImageHandle();
  if (M.FindProtocol(Image, gEfiLoadedImageDevicePathProtocolGuid) != nullptr) {
    M.UninstallProtocol(Image, gEfiLoadedImageDevicePathProtocolGuid);
  }
  if (Path.empty()) return;
  std::lock_guard<std::mutex> Lock(gMutex);
  // Held by pointer, so growth of the vector leaves the earlier GuardedBytes objects where they
  // are.
  Copies().push_back(std::make_unique<GuardedBytes>(Path.data(), Path.size()));
  M.InstallProtocol(Image, gEfiLoadedImageDevicePathProtocolGuid, Copies().back()->Data());
}

}  // namespace sim
