// The machine maker's prior-boot protocol on the simulated machine.
#pragma once

#include "platform/uefi/PriorBoot.h"
#include "sim/Machine.h"

namespace sim {

// Installs the protocol on a handle of its own. Its GetPriorBootDetect answers Status; on
// success it fills the record: Byte0 and Byte1 first, zeros after them. Another call for the
// same machine changes what every interface installed on it answers.
EFI_HANDLE InstallPriorBoot(Machine &M, UINT8 Byte0, UINT8 Byte1, EFI_STATUS Status = EFI_SUCCESS);

}  // namespace sim
