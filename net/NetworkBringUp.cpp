#include "net/NetworkBringUp.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "base/Fprint.h"
#include "net/BringUpVariants.h"
#include "net/DhcpPolicy.h"
#include "net/InterfaceInfo.h"
#include "net/InterfaceList.h"
#include "net/WirelessBoot.h"
#include "platform/Firmware.h"
#include "platform/kit/String.h"
#include "ui/Dialog.h"
#include "ui/KeyPrompts.h"
#include "ui/StatusRow.h"

namespace {

constexpr UINTN kFailurePauseMicroseconds = 1500000;

// How a failed interface is reported: its row 2 text (label, name, status), its failure code
// and the variant's log line for it.
struct DHCP_FAILURE_REPORT {
  const CHAR16 *Text;
  UINT32 FailureCode;
  const CHAR16 *BRING_UP_VARIANT_RECORD::*LogLine;
};

DHCP_FAILURE_REPORT ReportOf(EFI_STATUS Status) {
  if (Status == EFI_TIMEOUT) {
    return {u"%ls [%ls]: Getting IP address from DHCP timedout [%d]", NETWORK_DEVICE_NOT_FOUND_ERROR,
            &BRING_UP_VARIANT_RECORD::TimeoutLine};
  }
  if (Status == EFI_NO_MEDIA) {
    return {u"%ls [%ls]: No network connection [%d]", NETWORK_TIMEOUT_ERROR, &BRING_UP_VARIANT_RECORD::MediaLine};
  }
  return {u"%ls [%ls]: Something went wrong when getting IP from DHCP [%d]", NETWORK_UNKNOWN_ERROR,
          &BRING_UP_VARIANT_RECORD::DhcpErrorLine};
}

// One pass over the list: TRUE when an interface obtained its address. *Status is the result
// of the last interface tried; *FailureCode the reason it failed.
BOOLEAN TryInterfaces(const BRING_UP_VARIANT_RECORD *Variant, UINT32 *FailureCode, EFI_STATUS *Status) {
  if (PrivateIfConfig == NULL) {
    return FALSE;
  }
  for (LIST_ENTRY *Entry = GetFirstNode(&PrivateIfConfig->Link); !IsNull(&PrivateIfConfig->Link, Entry);
       Entry = GetNextNode(&PrivateIfConfig->Link, Entry)) {
    IFCONFIG_PRIVATE_DATA2 *Record = IFCONFIG_PRIVATE_FROM_LINK(Entry);
    IFCONFIG_INTERFACE_BLOCK *IfCb = Record->IfCB;
    if (IfCb == NULL) {
      continue;
    }
    if (!BringUpAccepts(Variant, IfCb)) {
      DEBUG_LOG(Variant->RejectedLine, InterfaceName(IfCb));
      continue;
    }
    DEBUG_LOG(Variant->FoundLine, InterfaceName(IfCb));

    *Status = IfConfigSetDhcpPolicy(IfCb);
    // Read after the call: it may have replaced IfInfo.
    const CHAR16 *Name = InterfaceName(IfCb);
    if (!EFI_ERROR(*Status)) {
      ShowStatusFormatted(2, u"%ls [%ls] connection success\n", InterfaceLabel(IfCb), Name);
      DEBUG_LOG(Variant->SuccessLine, Name, (UINTN)IfCb->NicHandle);
      Record->IsConfigured = TRUE;
      return TRUE;
    }
    DHCP_FAILURE_REPORT Report = ReportOf(*Status);
    ShowStatusFormatted(2, Report.Text, InterfaceLabel(IfCb), Name, *Status);
    *FailureCode = Report.FailureCode;
    DEBUG_LOG(Variant->*Report.LogLine, Name, *Status);
  }
  return FALSE;
}

}  // namespace

EFI_STATUS BringUpNetwork(BRING_UP_VARIANT Variant, UINT32 *FailureCode) {
  const BRING_UP_VARIANT_RECORD *Record = BringUpVariantRecord(Variant);
  if (Record == NULL || FailureCode == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  BOOLEAN Discover = TRUE;
  for (;;) {
    if (Discover) {
      ShowStatusText(u"Initializing Network...", 1);
      Status = GetNetworkInterface();
      if (EFI_ERROR(Status)) {
        ShowStatusText(u"Network device not found. Please check your PC setting", 2);
        *FailureCode = NETWORK_GENERIC_ERROR;
        return Status;
      }
    }

    *FailureCode = NETWORK_GENERIC_ERROR;
    if (TryInterfaces(Record, FailureCode, &Status)) {
      return EFI_SUCCESS;
    }

    const BRING_UP_FAILURE_SCREEN *Screen = BringUpFailureScreen(Record);
    BOOLEAN NoneTried = *FailureCode == NETWORK_GENERIC_ERROR;
    if (NoneTried) {
      ShowStatusText(Screen->NotFound, 2);
    }
    gBS->Stall(kFailurePauseMicroseconds);
    ShowStatusText(Screen->Row1, 1);
    ShowStatusText(Screen->Row2, 2);
    ShowStatusText(u"Press [R] to retry, [Esc] to go back menu.", 3);
    if (!WaitForRetryKey()) {
      return Status;
    }

    if (Record->ClearsWirelessSelectionOnRetry) {
      gWirelessSelected = FALSE;
    }
    DrawDialogFrameThree();
    // Nothing tried: the interfaces may have changed, so look again. Otherwise the same list,
    // each interface back on the static policy so that DHCP starts afresh.
    Discover = NoneTried;
    if (!Discover) {
      PrivateIfConfigResetAll();
    }
  }
}
