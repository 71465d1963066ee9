// The bytes of an image that LoadImage reads from a device (sim/Images.h): a file on a simple
// file system that the machine's handles carry.
#pragma once

#include <vector>

#include "sim/MachineImpl.h"

namespace sim {

// The file system handle whose device path is the longest prefix of Path; the nodes after it
// must be file-path media nodes, whose texts name the file (joined with '\'). It is read
// through the handle's simple file system protocol. EFI_NOT_FOUND when no handle's path is a
// prefix, no file path follows it, or the file does not exist; another failure of the file
// system is passed on.
EFI_STATUS ReadImageFile(Machine::Impl &M, const EFI_DEVICE_PATH_PROTOCOL *Path, std::vector<uint8_t> *Bytes,
                         EFI_HANDLE *Device);

}  // namespace sim
