// EFI_DEVICE_PATH_TO_TEXT_PROTOCOL of the simulated machine, and the handle that carries it
// with the utilities and from-text protocols.
#include <cstring>

#include "sim/DevicePathFromText.h"
#include "sim/DevicePathNodes.h"
#include "sim/DevicePathProtocols.h"
#include "sim/DevicePathText.h"
#include "sim/MachineImpl.h"

namespace sim {

namespace {

// Copies the text with its terminator, which c_str() supplies. "Pci(0x1F,0x2)" has 13 characters,
// so 14 * 2 = 28 bytes are allocated. An empty text still gets a buffer holding the terminator, so
// NULL stays reserved for failure.
CHAR16 *PoolText(Machine::Impl &M, const std::optional<std::u16string> &Text) {
  if (!Text) return nullptr;
  size_t Size = (Text->size() + 1) * sizeof(CHAR16);
  auto *Copy = static_cast<CHAR16 *>(AllocateForCaller(M, Size));
  if (Copy != nullptr) std::memcpy(Copy, Text->c_str(), Size);
  return Copy;
}

CHAR16 *EFIAPI ConvertDeviceNodeToText(const EFI_DEVICE_PATH_PROTOCOL *DeviceNode, BOOLEAN DisplayOnly,
                                       BOOLEAN AllowShortcuts) {
  Machine::Impl &M = Active();
  // Tested here because DeviceNodeToText returns a plain string and has no way to report a missing
  // node; the path version reports it through its optional.
  if (DeviceNode == nullptr) return nullptr;
  return PoolText(M, DeviceNodeToText(DeviceNode, DisplayOnly, AllowShortcuts));
}

CHAR16 *EFIAPI ConvertDevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly,
                                       BOOLEAN AllowShortcuts) {
  Machine::Impl &M = Active();
  return PoolText(M, DevicePathToText(DevicePath, DisplayOnly, AllowShortcuts));
}

// The handle of M that carries the interface, NULL when none does.
EFI_HANDLE Carrier(Machine &M) {
  for (EFI_HANDLE Handle : M.Handles()) {
    // The interface is a single static object, so comparing addresses finds the handle made by
    // InstallDevicePathText and passes over a handle with a different to-text interface.
    if (M.FindProtocol(Handle, gEfiDevicePathToTextProtocolGuid) == &DevicePathToTextInterface()) return Handle;
  }
  return nullptr;
}

}  // namespace

VOID *AllocateForCaller(Machine::Impl &M, size_t Size) {
  VOID *Buffer = nullptr;
  return EFI_ERROR(M.Memory.Allocate(EfiBootServicesData, Size, &Buffer)) ? nullptr : Buffer;
}

EFI_DEVICE_PATH_TO_TEXT_PROTOCOL &DevicePathToTextInterface() {
  static EFI_DEVICE_PATH_TO_TEXT_PROTOCOL Interface = {ConvertDeviceNodeToText, ConvertDevicePathToText};
  return Interface;
}

EFI_HANDLE InstallDevicePathText(Machine &M) {
  // Makes a second install harmless: the to-text interface stands for all three, which are
  // installed together below.
  if (EFI_HANDLE Installed = Carrier(M)) return Installed;
  EFI_HANDLE Handle = M.NewHandle();
  M.InstallProtocol(Handle, gEfiDevicePathToTextProtocolGuid, &DevicePathToTextInterface());
  M.InstallProtocol(Handle, gEfiDevicePathUtilitiesProtocolGuid, &DevicePathUtilitiesInterface());
  M.InstallProtocol(Handle, gEfiDevicePathFromTextProtocolGuid, &DevicePathFromTextInterface());
  return Handle;
}

void RemoveDevicePathText(Machine &M) {
  // Removing the handle takes its three protocols with it; without a carrier nothing happens, so a
  // repeated call is harmless.
  if (EFI_HANDLE Installed = Carrier(M)) M.RemoveHandle(Installed);
}

}  // namespace sim
