// The loaded image device path protocol on the application's image handle: the device path
// the image was loaded from, as the boot manager passed it. A machine starts with the path of
// the application's file on a disk (sim/Machine.cpp); a test may give another, or none.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/Machine.h"

namespace sim {

// Installs EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL with a copy of Path (ending right before an
// inaccessible page, so a walk past its end faults), replacing the one installed before; an
// empty Path takes the protocol off the handle. Copies given before stay valid for as long
// as the process runs. The protocol stays from boot to boot.
void SetImageDevicePath(Machine &M, const std::vector<uint8_t> &Path);

}  // namespace sim
