// What this machine is offered, decided once at start-up (app/MachineClassification.h): three
// machine-mode flags from the BIOS family in SMBIOS, and the prior-boot flag from the maker's
// firmware protocol. The menu and the network bring-up read them.
#pragma once
#include "platform/Uefi.h"

extern BOOLEAN MvxVDIMachineMode;
extern BOOLEAN MvxFwUpdateMode;
extern BOOLEAN MvxDeployWiFiMachineMode;
extern BOOLEAN gPriorBootDetected;
