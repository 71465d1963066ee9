// Device paths as handles carry them: nodes of any type, subtype and length, up to an end
// node. Lengths are kept as given (below the header size too) but never run past the buffer:
// a firmware's path is that well formed at least. The path is read by IsUsbDevicePath, as the
// loaded image's path by the Wi-Fi check (its text searched), and as a file system's path by
// the search for the RAM disk's file system (its text matched against a text of the input).
#include <fuzzer/FuzzedDataProvider.h>

#include "boot/RamDiskBoot.h"
#include "base/LogVolume.h"
#include "fuzz/FuzzMachine.h"
#include "net/WirelessBoot.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/LoadedImage.h"
#include "platform/uefi/SimpleFileSystem.h"

namespace {

constexpr uint8_t kEndNode[] = {0x7F, 0xFF, 0x04, 0x00};

// Nodes up to the first that would not fit with an end node after it, then the end node.
std::vector<uint8_t> EndedWithinItsBuffer(const std::vector<uint8_t> &Bytes) {
  size_t At = 0;
  while (At + 4 <= Bytes.size()) {
    size_t Length = Bytes[At + 2] | Bytes[At + 3] << 8;
    if (Length < 4) {
      At += 4;  // a reader must stop here; the end node follows for one that does not
      break;
    }
    if (At + Length > Bytes.size()) break;
    At += Length;
  }
  std::vector<uint8_t> Path(Bytes.begin(), Bytes.begin() + At);
  Path.insert(Path.end(), std::begin(kEndNode), std::end(kEndNode));
  return Path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  std::vector<CHAR16> Wanted = fuzz::Text16(Input.ConsumeBytes<uint8_t>(Input.ConsumeIntegralInRange<size_t>(0, 420)));
  std::vector<uint8_t> Path = EndedWithinItsBuffer(Input.ConsumeRemainingBytes<uint8_t>());
  auto *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());

  std::unique_ptr<sim::Machine> Fresh = fuzz::NewMachine();
  sim::Machine &Machine = *Fresh;
  size_t LiveBefore = Machine.Memory().Live().size();
  IsUsbDevicePath(DevicePath);

  // In place of the machine's own path of the image.
  Machine.UninstallProtocol(Machine.ImageHandle(), gEfiLoadedImageDevicePathProtocolGuid);
  Machine.InstallProtocol(Machine.ImageHandle(), gEfiLoadedImageDevicePathProtocolGuid, DevicePath);
  IsWirelessSelected();
  Machine.UninstallProtocol(Machine.ImageHandle(), gEfiLoadedImageDevicePathProtocolGuid);
  gWirelessSelected = FALSE;

  static int FileSystem;  // never opened by the search
  EFI_HANDLE Disk = Machine.NewHandle();
  Machine.InstallProtocol(Disk, gEfiSimpleFileSystemProtocolGuid, &FileSystem);
  Machine.InstallProtocol(Disk, gEfiDevicePathProtocolGuid, DevicePath);
  CHAR16 Found[TEXT_DEVICE_PATH_CHARACTERS];
  GetBootDevicePath(Wanted.data(), Found);
  Machine.RemoveHandle(Disk);

  fuzz::RequirePoolAsBefore(Machine, LiveBefore);
  return 0;
}
