// The network bring-up as the flows take its answer.
#pragma once
#include "net/NetworkBringUp.h"

// TRUE when the bring-up of Variant configured an interface. The bring-up may also give up
// with EFI_SUCCESS (no interface was accepted and the user pressed Esc), so its status alone
// does not tell; *Status is what it answered, the flow's result when it gives up.
BOOLEAN BringUpFlowNetwork(BRING_UP_VARIANT Variant, UINT32 *FailureCode, EFI_STATUS *Status);
