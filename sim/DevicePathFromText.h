// Device paths from their text forms, the other direction of sim/DevicePathText.h: every text
// that it makes, with shortcuts and without, display-only forms included, is read back into
// the node it came from (the short forms with the fields they leave out as 0). Numbers are
// read as hexadecimal with "0x" and as decimal without. A node text whose name is none of
// the known forms is a file path: "EFI\BOOT\BOOTAA64.efi" is a file-path media node of that
// text. Paths are split into nodes at '/' and into instances at ',' outside parentheses.
//
// EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL answers pool memory of the calling machine
// (EfiBootServicesData) that the caller frees: ConvertTextToDevicePath a path with its end
// node (an empty text: the end node alone), ConvertTextToDeviceNode the node alone; NULL for
// NULL, an empty node, a node longer than 64 KiB or when the pool has no memory. It sits on
// the handle of the text protocols (sim/DevicePathText.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/DevicePathText.h"
#include "sim/Machine.h"

namespace sim {

std::optional<std::vector<uint8_t>> DeviceNodeFromText(const std::u16string &Text);
std::optional<std::vector<uint8_t>> DevicePathFromText(const std::u16string &Text);

EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL &DevicePathFromTextInterface();
// Takes only this protocol off the machine.
void RemoveDevicePathFromText(Machine &M);

}  // namespace sim
