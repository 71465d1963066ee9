#include "boot/EfiSequence.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "boot/ApplicationDownload.h"
#include "boot/ApplicationImage.h"
#include "boot/FlowNetwork.h"
#include "boot/ScreenHandOver.h"
#include "download/DownloadRegistry.h"
#include "net/DhcpPolicy.h"
#include "platform/Firmware.h"
#include "platform/kit/Print.h"
#include "ui/StatusRow.h"

namespace {

// An interface with an address: the one an earlier operation configured, or one the bring-up
// obtains; *Status is what the flow returns otherwise.
BOOLEAN EnsureNetwork(UINT32 *FailureCode, EFI_STATUS *Status) {
  if (gNicConfigured) {
    DEBUG_LOG(u"DEBUG: RunEFISequence2(): NIC has already been configured\n");
    return TRUE;
  }
  return BringUpFlowNetwork(BringUpApplication, FailureCode, Status);
}

// The record of Filename downloaded whole: the one found incomplete, or a new one. FALSE when
// the flow ends instead, with *Status.
BOOLEAN FetchApplication(CONST CHAR16 *DownloadUrl, CONST CHAR16 *Filename, CONST CHAR8 *Host,
                         DOWNLOAD_FILE_DATA **ExecutableFile, UINT32 *FailureCode, UINT32 *HttpStatus,
                         EFI_STATUS *Status) {
  if (!EnsureNetwork(FailureCode, Status)) {
    return FALSE;
  }
  DEBUG_LOG(u"Download %s and execute\n", Filename);
  if (*ExecutableFile == NULL) {
    *Status = CreateDownloadFileData(&gExecutableFileOwner, Filename, DownloadUrl, Host,
                                     DOWNLOAD_FILE_TYPE_EFI_APPLICATION, ExecutableFile);
    if (EFI_ERROR(*Status)) {
      return FALSE;
    }
  }
  *Status = DownloadApplication(*ExecutableFile, FailureCode, HttpStatus);
  return !EFI_ERROR(*Status);
}

// Loads the kept buffer as an image and runs it. The record is released when the application
// cannot run from it; it is kept after a start, so the next selection runs it again at once.
EFI_STATUS StartApplication(DOWNLOAD_FILE_DATA *ExecutableFile, CONST CHAR16 *Arguments, UINT32 *FailureCode) {
  DEBUG_LOG(u"DEBUG: RunEFISequence2(): LoadImage() start\n");
  if (ExecutableFile->FileBuffer == NULL) {
    DEBUG_LOG(u"DEBUG: RunEFISequence2(): ERROR: NULL FileBuffer\n");
    *FailureCode = NETWORK_GENERIC_ERROR;
    ReleaseDownloadFileData(&gExecutableFileOwner, ExecutableFile);
    return EFI_SUCCESS;
  }

  DEBUG_LOG(u"DEBUG: RunEFISequence2(): LoadImage() call\n");
  EFI_HANDLE ImageHandle = NULL;
  EFI_STATUS Status = LoadApplicationImage(ExecutableFile, &ImageHandle);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: RunEFISequence2(): ERROR: LoadImage Failed. Check the File Type. Status = %d\n", Status);
    *FailureCode = NETWORK_GENERIC_ERROR;
    ReleaseDownloadFileData(&gExecutableFileOwner, ExecutableFile);
    return Status;
  }

  DEBUG_LOG(u"DEBUG: RunEFISequence2(): Arg check\n");
  if (Arguments != NULL) {
    DEBUG_LOG(u"DEBUG: RunEFISequence2(): StartImage Arg = %s\n", Arguments);
    SetApplicationLoadOptions(ImageHandle, Arguments);
  }

  HandOverScreen();
  DEBUG_LOG(u"DEBUG: RunEFISequence2(): StartImage() Start\n");
  Status = gBS->StartImage(ImageHandle, NULL, NULL);
  // EFI_NOT_FOUND is how the applications say the user left them.
  if (!EFI_ERROR(Status) || Status == EFI_NOT_FOUND) {
    DEBUG_LOG(u"DEBUG: RunEFISequence2(): We are here after user canceled or app terminated\n");
    return EFI_SUCCESS;
  }
  Print(u"DEBUG: RunEFISequence2(): INFO: StartImage ends. Check the status = %d\n", Status);
  *FailureCode = NETWORK_UNKNOWN_ERROR;
  ReleaseDownloadFileData(&gExecutableFileOwner, ExecutableFile);
  return Status;
}

}  // namespace

EFI_STATUS RunEFISequence2(CONST CHAR16 *DownloadUrl, CONST CHAR16 *Filename, CONST CHAR8 *Host,
                           CONST CHAR16 *Arguments, UINT32 *FailureCode, UINT32 *HttpStatus) {
  DEBUG_LOG(u"DEBUG: RunEFISequence2(): Start\n");
  ShowStatusText(u"In Progress.", 1);

  DOWNLOAD_FILE_DATA *ExecutableFile = FindDownloadFileData(&gExecutableFileOwner, Filename);
  if (ExecutableFile == NULL || !ExecutableFile->DownloadCompleted) {
    EFI_STATUS Status = EFI_SUCCESS;
    if (!FetchApplication(DownloadUrl, Filename, Host, &ExecutableFile, FailureCode, HttpStatus, &Status)) {
      return Status;
    }
  }
  return StartApplication(ExecutableFile, Arguments, FailureCode);
}
