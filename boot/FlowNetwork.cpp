/*
 * Folds the bring-up's status and gNicConfigured into one answer, so a caller tests both at once.
 */
#include "boot/FlowNetwork.h"

#include "net/DhcpPolicy.h"

BOOLEAN BringUpFlowNetwork(BRING_UP_VARIANT Variant, UINT32 *FailureCode, EFI_STATUS *Status) {
  *Status = BringUpNetwork(Variant, FailureCode);
  return !EFI_ERROR(*Status) && gNicConfigured;
}
