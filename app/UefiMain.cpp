#include "app/UefiMain.h"

#include "app/DebugLog.h"
#include "app/Initialize.h"
#include "app/Version.h"
#include "platform/Firmware.h"
#include "platform/kit/Print.h"
#include "ui/ConsoleMode.h"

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
  Print(u"Application terminated [%d]\n", Status);
  RestoreTextMode();
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  // Only a broken firmware comes back from a reset.
  return Status;
}

}  // namespace

EFI_STATUS UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  DEBUG_LOG(u"DEBUG: UefiMain(): Start\n");
  gAppImageHandle = ImageHandle;
  gBS->SetWatchdogTimer(0, 0, 0, NULL);
  SaveTextMode();
  Initialize();

  if (gDebugMode) {
    LogBanner();
    DebugMemoryMapOut();
  }

  return ExitApplication(EFI_SUCCESS);
}
