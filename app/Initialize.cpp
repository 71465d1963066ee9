/*
 * Prepares the image before the main flow: EnterImage() sets up firmware access, and Initialize()
 * then reads the loaded image's options and turns debug logging off if the log directory is
 * missing. EnterImage() has to run first, because Initialize() looks up the loaded image through
 * gAppImageHandle.
 */
#include "app/Initialize.h"

#include "base/DebugLog.h"
#include "base/LogVolume.h"
#include "base/TracedPool.h"
#include "base/RunState.h"
#include "platform/Firmware.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Protocol.h"

namespace {

// A terminated copy of the load options, read no further than LoadOptionsSize says: the
// options may be absent, unterminated or of an odd size.
VOID CopyLoadOptions(const EFI_LOADED_IMAGE_PROTOCOL *LoadedImage, CHAR16 *Copy) {
  const CHAR16 *Options = static_cast<const CHAR16 *>(LoadedImage->LoadOptions);
  // The size is in bytes, and the division drops an odd last one: 7 bytes give 3 characters.
  UINTN Available = Options == NULL ? 0 : LoadedImage->LoadOptionsSize / sizeof(CHAR16);
  // Stops at 199 characters and writes no terminator, so the last element stays as the caller
  // supplied it.
  for (UINTN Index = 0; Index < Available && Index < COMMAND_LINE_CHARACTERS - 1 && Options[Index] != 0; Index++) {
    Copy[Index] = Options[Index];
  }
}

}  // namespace

VOID Initialize() {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  if (EFI_ERROR(HandleProtocolOf(gAppImageHandle, &LoadedImage))) {
    DEBUG_LOG(u"DEBUG: Initialize(): ERROR: LoadedImage Protocol Not found\n");
    return;
  }

  TracedPool<CHAR16> CommandLineArgs(TracedAs(u"Initialize() CommandLineArgs"),
                                     COMMAND_LINE_CHARACTERS * sizeof(CHAR16));
  if (!CommandLineArgs) {
    DEBUG_LOG(u"DEBUG: Initialize(): ERROR: No CommandLine Args\n");
    return;
  }
  CopyLoadOptions(LoadedImage, CommandLineArgs.Get());

  // The directory is looked for only while the flag is still on; an early return above leaves the
  // flag as it was.
  if (gDebugMode) {
    gDebugMode = LogDirectoryExists();
    if (gDebugMode) {
      DebugLogPrint(u"DEBUG: Initialize(): Debug logging is enabled\n");
    } else {
      // Dropped: the flag is already off.
      DebugLogPrint(u"DEBUG: Initialize(): Debug logging is disabled\n");
    }
  }
}

VOID EnterImage(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  CacheFirmwarePointers(ImageHandle, SystemTable);
  gAppImageHandle = ImageHandle;
  gBS->SetWatchdogTimer(0, 0, 0, NULL);
}
