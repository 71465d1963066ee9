// The service tables of the simulated machine, filled part by part.
#pragma once

#include "sim/MachineImpl.h"

namespace sim {

void FillBootServices(EFI_BOOT_SERVICES &Table);
void FillMemoryServices(EFI_BOOT_SERVICES &Table);
void FillEventServices(EFI_BOOT_SERVICES &Table);
void FillProtocolServices(EFI_BOOT_SERVICES &Table);
void FillImageServices(EFI_BOOT_SERVICES &Table);
void FillRuntimeServices(EFI_RUNTIME_SERVICES &Table);

}  // namespace sim

// A service the machine does not offer: it answers EFI_UNSUPPORTED and the call is recorded.
#define SIM_UNSUPPORTED(Table, Member) \
  (Table).Member = [](auto...) -> EFI_STATUS { return ::sim::Active().Unsupported(#Member); }
