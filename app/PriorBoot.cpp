/*
 * Asks the firmware's prior-boot protocol for its detection record and reduces the record to one
 * flag.
 */
#include "base/DebugLog.h"
#include "app/MachineClassification.h"
#include "base/MachineMode.h"
#include "platform/kit/Protocol.h"
#include "platform/uefi/PriorBoot.h"

VOID DetectPriorBoot() {
  // Cleared first, so that each early return below leaves it FALSE.
  gPriorBootDetected = FALSE;
  const PRIOR_BOOT_INTERFACE_PROTOCOL *PriorBoot = NULL;
  EFI_STATUS Status = LocateProtocolOf(&PriorBoot);
  // An instance without the function is treated like a missing protocol.
  if (!EFI_ERROR(Status) && PriorBoot->GetPriorBootDetect == NULL) {
    Status = EFI_NOT_FOUND;
  }
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"ERROR: PriorBootInterfaceProtocol Not Found Status = %d \n", Status);
    return;
  }

  PRIOR_BOOT_DETECT_RECORD Record = {};
  Status = PriorBoot->GetPriorBootDetect(&Record);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"ERROR: GetPriorBootDetect returned Status = %d \n", Status);
    return;
  }
  // A detection counts only when the service is enabled too.
  gPriorBootDetected = Record.Detected != 0 && Record.ServiceEnabled != 0;
}
