// What this machine is offered, decided once at start-up: three machine-mode flags from the
// BIOS family in SMBIOS, and the prior-boot flag from the maker's firmware protocol.
#pragma once
#include "platform/Uefi.h"

extern BOOLEAN MvxVDIMachineMode;
extern BOOLEAN MvxFwUpdateMode;
extern BOOLEAN MvxDeployWiFiMachineMode;
extern BOOLEAN gPriorBootDetected;

// Sets the three machine-mode flags from the BIOS version of the SMBIOS type 0 structure.
// An error status: the tables or the string could not be read, and no flag is set.
EFI_STATUS Smbios_CheckVendorAndBiosStrings();

// Sets gPriorBootDetected from the maker's prior-boot protocol; FALSE when it is absent or fails.
VOID DetectPriorBoot();
