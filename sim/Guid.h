// GUID comparison for the simulated machine's tables.
#pragma once

#include <cstring>

#include "platform/Uefi.h"

namespace sim {

inline bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

}  // namespace sim
