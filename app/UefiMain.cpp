#include "app/UefiMain.h"

#include "app/DebugLog.h"
#include "app/Initialize.h"
#include "app/MachineMode.h"
#include "app/Version.h"
#include "download/DownloadRegistry.h"
#include "net/WirelessBoot.h"
#include "platform/Firmware.h"
#include "platform/kit/Print.h"
#include "ui/BootMenu.h"
#include "ui/ConsoleListing.h"
#include "ui/ConsoleMode.h"
#include "ui/Dialog.h"
#include "ui/Documents.h"
#include "ui/Pager.h"
#include "ui/StringPackages.h"

EFI_HANDLE gAppImageHandle = NULL;
UINT32 gSelectedBootOption = 0;

namespace {

VOID LogBanner() {
  DebugLogPrint(u"DEBUG: UefiMain(): Original Text Mode = %d\n", SavedTextMode);
  DebugLogPrint(u"======================================================\n");
  DebugLogPrint(u"|        Morvex Cloud Services\n");
  DebugLogPrint(u"|        DEBUG MODE, Version %s\n", APPLICATION_VERSION_TEXT);
  DebugLogPrint(u"|        For Morvex approved purposes only\n");
  DebugLogPrint(u"======================================================\n");
  DebugLogPrint(u"\n");
}

// Ends the run: the termination line, the start-up text mode, a cold reset.
EFI_STATUS ExitApplication(EFI_STATUS Status) {
  CleanUpDialogSmall();
  Print(u"Application terminated [%d]\n", Status);
  RestoreTextMode();
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  // Only a broken firmware comes back from a reset.
  return Status;
}

VOID ShowDocument(CONST CHAR16 *CONST *Pages, UINTN PageCount) {
  ShowPagedDocument(Pages, PageCount);
  SetRowColMode();
}

// Shows the menu and runs the chosen operation, pass after pass, until an option or a failed
// text mode ends the run; answers the status the run ends with.
EFI_STATUS RunMenuLoop() {
  EFI_STATUS Status = EFI_SUCCESS;
  for (;;) {
    if (gDebugMode) {
      Status = ListConsoleModes();
      DebugLogPrint(u"DEBUG: UefiMain(): bootmenu: Status [%d]\n", Status);
    }
    Status = SetRowColMode();
    if (EFI_ERROR(Status)) {
      DEBUG_LOG(u"DEBUG: UefiMain(): ERROR: SetRowColMode Failed\n");
      return Status;
    }
    CleanUpDialogSmall();
    gBS->SetWatchdogTimer(0, 0, 0, NULL);
    RegisterStringPackages();

    UINT32 Option = BootMenuEntry();
    DEBUG_LOG(u"DEBUG: UefiMain(): User selected bootoption = [%d]\n", Option);
    gSelectedBootOption = Option;
    switch (Option) {
      case BOOT_OPTION_LICENSE:
        ShowDocument(gLicenseAgreementPages, ARRAY_SIZE(gLicenseAgreementPages));
        break;
      case BOOT_OPTION_NOTICES:
        ShowDocument(gOpenSourceNoticesPages, ARRAY_SIZE(gOpenSourceNoticesPages));
        break;
      case BOOT_OPTION_EXIT:
        if (gDebugMode) {
          Print(u"Exit App Selected\n");
        }
        return EFI_SUCCESS;
      default:
        DEBUG_LOG(u"boot-option nothing selected. Should not be here.\n");
        break;
    }
  }
}

}  // namespace

EFI_STATUS UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  DEBUG_LOG(u"DEBUG: UefiMain(): Start\n");
  gAppImageHandle = ImageHandle;
  IsWirelessSelected();
  gBS->SetWatchdogTimer(0, 0, 0, NULL);
  SaveTextMode();
  Initialize();
  // Whatever the classification finds, the menu is shown: without the tables it has the
  // fixed entries only.
  Smbios_CheckVendorAndBiosStrings();
  DetectPriorBoot();
  // The one end that goes back to the firmware: no termination line, no reset.
  EFI_STATUS Status = CreateDownloadRegistry();
  if (EFI_ERROR(Status)) {
    return Status;
  }

  if (gDebugMode) {
    LogBanner();
    DebugMemoryMapOut();
  }

  return ExitApplication(RunMenuLoop());
}
