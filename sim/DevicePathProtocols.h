// The device path protocols' interfaces, one for every machine: their functions have no This
// and serve the machine of the calling thread (Active()).
#pragma once

#include "platform/uefi/DevicePathText.h"
#include "sim/MachineImpl.h"

namespace sim {

EFI_DEVICE_PATH_TO_TEXT_PROTOCOL &DevicePathToTextInterface();
EFI_DEVICE_PATH_UTILITIES_PROTOCOL &DevicePathUtilitiesInterface();

// Pool memory of M for what a protocol returns; NULL when there is none.
VOID *AllocateForCaller(Machine::Impl &M, size_t Size);

}  // namespace sim
