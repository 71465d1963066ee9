/*
 * Defines the run's shared globals, which start as NULL, 0 or FALSE.
 */
#include "base/RunState.h"

#include "base/MachineMode.h"

EFI_HANDLE gAppImageHandle = NULL;
UINT32 gSelectedBootOption = 0;

BOOLEAN MvxVDIMachineMode = FALSE;
BOOLEAN MvxFwUpdateMode = FALSE;
BOOLEAN MvxDeployWiFiMachineMode = FALSE;
BOOLEAN gPriorBootDetected = FALSE;
