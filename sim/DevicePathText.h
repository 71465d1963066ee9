// The device path to text and device path utilities protocols of the simulated machine.
//
// Texts follow the UEFI Specification's text forms (section 10.6): nodes joined with '/',
// instances with ',', numbers in hexadecimal with upper-case digits ("Pci(0x1F,0x2)"), GUIDs
// as "8B843E20-8132-4852-90CC-551A4E4A7F1C", the partition number of HD() in decimal. Each
// node type the machine's paths use has its own form: PciRoot, PcieRoot, Acpi, Pci,
// MemoryMapped, VenHw, VenMsg, VenMedia, Ctrl, Scsi, USB, Sata, NVMe, MAC, IPv4, Uri,
// Wi-Fi, SD, eMMC, HD, CDROM, file paths (their text as it is), Media, Fv, FvFile, Offset
// and RamDisk (VirtualDisk, VirtualCD, PersistentVirtualDisk, PersistentVirtualCD for the
// disk types of the UEFI Specification). Any other node, or a node too short for its type,
// has the generic form: "HardwarePath(SubType,Data)", "AcpiPath(..)", "Msg(..)",
// "MediaPath(..)", "BbsPath(..)" or "Path(Type,SubType,Data)", Type and SubType in decimal,
// Data the node's bytes after its header in hexadecimal.
//
// DisplayOnly gives the short forms of IPv4 (the remote address only), HD (no start and
// size) and CDROM (the boot entry only). The named forms of ACPI and RAM disk nodes are
// used whatever AllowShortcuts says, as firmware does: the text of a path is then the same
// with and without shortcuts, and a text made with them can be found inside one made
// without.
//
// Returned texts and paths are pool memory of the calling machine (EfiBootServicesData)
// that the caller frees; NULL for a NULL or malformed argument or when the pool has no
// memory for them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/DevicePathText.h"
#include "sim/Machine.h"

namespace sim {

// Installs both protocols, and the from-text protocol (sim/DevicePathFromText.h), on a handle
// of their own; every machine has them from its creation, and a second call changes nothing.
// The handle is returned.
EFI_HANDLE InstallDevicePathText(Machine &M);
// Takes the three off the machine again (LocateProtocol then answers EFI_NOT_FOUND).
void RemoveDevicePathText(Machine &M);

// The texts themselves, for tests: nullopt where the protocol answers NULL.
std::optional<std::u16string> DevicePathToText(const std::vector<uint8_t> &Path, bool DisplayOnly = false,
                                               bool AllowShortcuts = false);
std::u16string DeviceNodeToText(const EFI_DEVICE_PATH_PROTOCOL *Node, bool DisplayOnly, bool AllowShortcuts);
std::optional<std::u16string> DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *Path, bool DisplayOnly,
                                               bool AllowShortcuts);

}  // namespace sim
