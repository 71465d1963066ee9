#include "boot/IsoSequence.h"

#include "base/DebugLog.h"
#include "boot/FlowNetwork.h"
#include "boot/IsoBoot.h"
#include "boot/IsoImageDownload.h"
#include "boot/IsoRecords.h"
#include "boot/SignatureDownload.h"
#include "net/DhcpPolicy.h"
#include "net/InterfaceList.h"
#include "platform/kit/Scope.h"
#include "ui/StatusRow.h"

namespace {

// TRUE when the bring-up is still to run: no interface was configured by an earlier operation.
BOOLEAN NeedsBringUp() {
  if (gNicConfigured) {
    DEBUG_LOG(u"DEBUG: RunISOBootSequence2(): NIC has already been configured\n");
    return FALSE;
  }
  return TRUE;
}

// After a driver failure or a time-out every interface goes back on the static policy and has
// lost its address, so the bring-up starts afresh.
VOID ResetNetwork() {
  PrivateIfConfigResetAll();
  gNicConfigured = FALSE;
}

}  // namespace

EFI_STATUS RunISOBootSequence2(CONST CHAR16 *SignatureFileName, CONST CHAR16 *ImageFileName, UINT32 *FailureCode,
                               UINT32 *HttpStatus) {
  ShowStatusText(u"In Progress.", 1);
  ISO_RECORDS Records = {};
  ScopeExit EndRun([&Records] { EndIsoRun(&Records); });

  EFI_STATUS Status = EFI_SUCCESS;
  BOOLEAN BringUp = NeedsBringUp();
  for (;;) {
    if (BringUp && !BringUpFlowNetwork(BringUpRecovery, FailureCode, &Status)) {
      return Status;
    }
    DEBUG_LOG(u"\rISO Boot start ->\n");
    if (!FetchSignatureFile(SignatureFileName, &Records.SignatureFile, FailureCode, HttpStatus, &Status)) {
      return Status;
    }
    ISO_IMAGE_FETCH Fetched = FetchIsoImage(ImageFileName, &Records.IsoImageFile, FailureCode, HttpStatus, &Status);
    if (Fetched == IsoImageWhole) {
      break;
    }
    if (Fetched == IsoImageGivenUp) {
      return Status;
    }
    ResetNetwork();
    BringUp = TRUE;
  }
  return VerifyAndBootIsoImage(&Records, FailureCode);
}
