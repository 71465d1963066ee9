#include "app/UefiMain.h"

#include "BuildSettings.h"
#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "base/LogFile.h"
#include "app/FailureMessage.h"
#include "app/Initialize.h"
#include "app/MachineClassification.h"
#include "base/MachineMode.h"
#include "app/Version.h"
#include "boot/EfiSequence.h"
#include "boot/IsoRecords.h"
#include "boot/IsoSequence.h"
#include "download/DownloadRequest.h"
#include "download/DownloadRegistry.h"
#include "net/DhcpPolicy.h"
#include "net/WirelessBoot.h"
#include "platform/Firmware.h"
#include "platform/kit/Print.h"
#include "platform/uefi/Http.h"
#include "ui/BootMenu.h"
#include "ui/ConsoleListing.h"
#include "ui/ConsoleMode.h"
#include "ui/Dialog.h"
#include "ui/Documents.h"
#include "ui/Pager.h"
#include "ui/StringPackages.h"

namespace {

// What UefiMain keeps for the whole run and hands to every operation.
struct MAIN_FLOW_STATE {
  CHAR16 StatusLine[STATUS_LINE_CHARACTERS];  // carries a status row's text to the dialog
  UINT32 FailureCode;                         // the reason of the last failure, never reset
  UINT32 HttpStatus;                          // the last HTTP status the downloader saw
};

// Before any answer the HTTP status is one past the last status code, which reads
// "HTTP Unknown Error".
constexpr UINT32 kNoHttpStatusYet = HTTP_STATUS_308_PERMANENT_REDIRECT + 1;

// The operations that download an EFI application and start it.
struct APPLICATION_OPTION {
  UINT32 Option;
  CONST CHAR16 *DownloadUrl;
  CONST CHAR16 *Filename;
  CONST CHAR8 *Host;
  CONST CHAR16 *Arguments;  // the load options, NULL for none
  BOOLEAN EndsRun;          // the machine restarts after the application, whatever it answered
};

constexpr APPLICATION_OPTION kApplicationOptions[] = {
    {BOOT_OPTION_VDI, u"https://" CLOUD_DOWNLOAD_HOST_TEXT u"/pcfiles/crebuild/vdiboot/efi_staging/arm/", u"vdi.efi",
     CLOUD_DOWNLOAD_HOST_ASCII, u"-m", FALSE},
    {BOOT_OPTION_FIELD_SERVICE, u"https://" CLOUD_SERVICE_HOST_TEXT u"/static_file/download2/cloud/production/arm/",
     u"RbService.efi", CLOUD_SERVICE_HOST_ASCII, u"--production", TRUE},
    {BOOT_OPTION_FIRMWARE_UPDATE, u"https://" CLOUD_DOWNLOAD_HOST_TEXT u"/pcfiles/crebuild/fwupdate/efi_staging/arm/",
     u"FwUpdateA.efi", CLOUD_DOWNLOAD_HOST_ASCII, NULL, FALSE},
};

// The cloud recovery operations: the signed image each one boots.
struct RECOVERY_OPTION {
  UINT32 Option;
  CONST CHAR16 *SignatureFileName;
  CONST CHAR16 *ImageFileName;
};

constexpr RECOVERY_OPTION kRecoveryOptions[] = {
    {BOOT_OPTION_RECOVERY_WIRED, u"VKR_WinPE_ARM64.ISO.RSIG", u"VKR_WinPE_ARM64.ISO"},
    {BOOT_OPTION_RECOVERY_WIRELESS, u"VKR_WinRE_ARM64.ISO.RSIG", u"VKR_WinRE_ARM64.ISO"},
};

// Every location the image builds from the host settings must fit the downloader's BootUrl.
constexpr bool RecoveryLocationsFit() {
  for (const RECOVERY_OPTION &Recovery : kRecoveryOptions) {
    if (!FitsBootUrl(kRecoveryDownloadUrl, Recovery.SignatureFileName) ||
        !FitsBootUrl(kRecoveryDownloadUrl, Recovery.ImageFileName)) {
      return false;
    }
  }
  return true;
}
constexpr bool ApplicationLocationsFit() {
  for (const APPLICATION_OPTION &Application : kApplicationOptions) {
    if (!FitsBootUrl(Application.DownloadUrl, Application.Filename)) {
      return false;
    }
  }
  return true;
}
static_assert(RecoveryLocationsFit(),
              "CLOUD_DOWNLOAD_HOST is too long: the recovery URLs do not fit in BOOT_URL_CHARACTERS");
static_assert(ApplicationLocationsFit(),
              "CLOUD_DOWNLOAD_HOST or CLOUD_SERVICE_HOST is too long: an application's URL does not fit in "
              "BOOT_URL_CHARACTERS");

constexpr UINTN kRestartKeyPauseMicroseconds = 500000;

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
  CloseLogFile();
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  // Only a broken firmware comes back from a reset.
  return Status;
}

VOID ShowDocument(CONST CHAR16 *CONST *Pages, UINTN PageCount) {
  ShowPagedDocument(Pages, PageCount);
  SetRowColMode();
}

const APPLICATION_OPTION *FindApplicationOption(UINT32 Option) {
  for (const APPLICATION_OPTION &Application : kApplicationOptions) {
    if (Application.Option == Option) {
      return &Application;
    }
  }
  return NULL;
}

const RECOVERY_OPTION *FindRecoveryOption(UINT32 Option) {
  for (const RECOVERY_OPTION &Recovery : kRecoveryOptions) {
    if (Recovery.Option == Option) {
      return &Recovery;
    }
  }
  return NULL;
}

// The recovery returns only when it did not take the machine over; its failure code is shown
// whatever it answered.
VOID RunRecoveryOption(const RECOVERY_OPTION *Recovery, MAIN_FLOW_STATE *State) {
  DrawDialogFrameThree();
  RunISOBootSequence2(Recovery->SignatureFileName, Recovery->ImageFileName, &State->FailureCode, &State->HttpStatus);
  ShowFailureMessage(State->FailureCode, State->StatusLine);
}

// Any key, which is left unread, then a moment and the keys dropped.
VOID WaitForRestartKey() {
  gST->ConOut->OutputString(gST->ConOut, u"\n\rPress any key to restart.\n");
  UINTN Index = 0;
  gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
  gBS->Stall(kRestartKeyPauseMicroseconds);
  gST->ConIn->Reset(gST->ConIn, FALSE);
}

// Downloads and starts the option's application. TRUE when the run ends after it, with
// *ExitStatus; otherwise the menu comes next.
BOOLEAN RunApplicationOption(const APPLICATION_OPTION *Application, MAIN_FLOW_STATE *State, EFI_STATUS *ExitStatus) {
  DrawDialogFrameThree();
  EFI_STATUS Status = RunEFISequence2(Application->DownloadUrl, Application->Filename, Application->Host,
                                      Application->Arguments, &State->FailureCode, &State->HttpStatus);
  if (Application->EndsRun) {
    if (EFI_ERROR(Status)) {
      DrawFailureMessage(State->FailureCode, State->StatusLine);
    }
    WaitForRestartKey();
    *ExitStatus = Status;
    return TRUE;
  }
  if (EFI_ERROR(Status)) {
    ShowFailureMessage(State->FailureCode, State->StatusLine);
  } else {
    gNicConfigured = FALSE;
  }
  return FALSE;
}

// Shows the menu and runs the chosen operation, pass after pass, until an option or a failed
// text mode ends the run; answers the status the run ends with.
EFI_STATUS RunMenuLoop(MAIN_FLOW_STATE *State) {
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
      default: {
        const RECOVERY_OPTION *Recovery = FindRecoveryOption(Option);
        const APPLICATION_OPTION *Application = FindApplicationOption(Option);
        if (Recovery != NULL) {
          RunRecoveryOption(Recovery, State);
        } else if (Application == NULL) {
          DEBUG_LOG(u"boot-option nothing selected. Should not be here.\n");
        } else if (RunApplicationOption(Application, State, &Status)) {
          return Status;
        }
        break;
      }
    }
  }
}

}  // namespace

EFI_STATUS UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  MAIN_FLOW_STATE State = {{}, NETWORK_UNKNOWN_ERROR, kNoHttpStatusYet};
  DEBUG_LOG(u"DEBUG: UefiMain(): Start\n");
  IsWirelessSelected();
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

  return ExitApplication(RunMenuLoop(&State));
}
