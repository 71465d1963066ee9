/*
 * Checks a downloaded image against its signature, registers it as a RAM disk and starts the
 * loader on it, stopping at the first step that fails. The order is fixed: the check sets the
 * Verified mark without which CreateRamDisk refuses the image. The screen is handed over only once
 * the disk is registered, so an earlier failure still has its dialog; a loader that never started
 * gets the dialog drawn again.
 */
#include "boot/IsoBoot.h"

#include "base/DebugLog.h"
#include "base/FailureCodes.h"
#include "boot/RamDiskBoot.h"
#include "boot/ScreenHandOver.h"
#include "boot/VerifiedImage.h"
#include "ui/ConsoleMode.h"
#include "ui/StatusRow.h"

namespace {

constexpr const CHAR16 *kLoaderPath = u"EFI\\BOOT\\BOOTAA64.efi";

EFI_STATUS VerifyIsoImage(ISO_RECORDS *Records, UINT32 *FailureCode) {
  ShowStatusText(u"Move on to the next step....", 1);
  CONST DOWNLOAD_FILE_DATA *Signature = Records->SignatureFile;
  if (Signature->FileBuffer == NULL) {
    DEBUG_LOG(u"DEBUG: RunISOBootSequence2(): ERROR: SignatureFile not found\n");
    *FailureCode = NETWORK_GENERIC_ERROR;
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = VerifyImageRecord(Signature, Records->IsoImageFile);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: RunISOBootSequence2(): ERROR: Verification Failed\n");
    *FailureCode = NETWORK_GENERIC_ERROR;
    // EndIsoRun picks the owner names for its release lines by this flag. The return for a missing
    // signature above leaves it FALSE.
    Records->VerificationFailed = TRUE;
  }
  return Status;
}

// The loader never ran: the firmware refused it (Secure Boot, a file that is no image) or the
// boot failed before. The screen was handed over for it, so the dialog is drawn again for the
// failure message that follows.
VOID ShowBootFailure(EFI_STATUS Status, UINT32 *FailureCode) {
  *FailureCode = NETWORK_GENERIC_ERROR;
  SetRowColMode();
  PopupDialogSmallOneRow();
  DrawDialogFrameThree();
  ShowStatusText(u"Booting the recovery image failed.", 1);
  // Only the boot's own status arrives here: an EFI_SECURITY_VIOLATION from CreateRamDisk has
  // already returned from BootFromRamDisk, so it is not mistaken for Secure Boot.
  if (Status == EFI_SECURITY_VIOLATION || Status == EFI_ACCESS_DENIED) {
    ShowStatusText(u"Secure Boot does not allow its loader.", 2);
  }
}

EFI_STATUS BootFromRamDisk(DOWNLOAD_FILE_DATA *Image, UINT32 *FailureCode) {
  DEBUG_LOG(u"DEBUG: DownloadFile(): ISOBOOT Creating Ramdisk with downloaded content, Size of Ramdisk = %d\n",
            Image->ContentLength);
  EFI_STATUS Status = CreateRamDisk(Image);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: DownloadFile(): ERROR: CreateRamDisk() IsoImageFile Write Failed\n");
    return Status;
  }

  HandOverScreen();
  DEBUG_LOG(u"Finally, boot from iso contents\n");
  BOOLEAN LoaderStarted = FALSE;
  Status = BootIsoImage(kLoaderPath, &LoaderStarted);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: RunISOBootSequence(): ERROR: BootImage Failed. Status = %d\n", Status);
    // A loader that ran and came back with an error leaves FailureCode as it was and no dialog is
    // drawn; its status alone is passed on.
    if (!LoaderStarted) {
      ShowBootFailure(Status, FailureCode);
    }
  }
  return Status;
}

}  // namespace

EFI_STATUS VerifyAndBootIsoImage(ISO_RECORDS *Records, UINT32 *FailureCode) {
  EFI_STATUS Status = VerifyIsoImage(Records, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return BootFromRamDisk(Records->IsoImageFile, FailureCode);
}
