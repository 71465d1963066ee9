#include "boot/IsoBoot.h"

#include "app/DebugLog.h"
#include "app/FailureCodes.h"
#include "boot/RamDiskBoot.h"
#include "boot/ScreenHandOver.h"
#include "boot/VerifiedImage.h"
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
    Records->VerificationFailed = TRUE;
  }
  return Status;
}

EFI_STATUS BootFromRamDisk(DOWNLOAD_FILE_DATA *Image) {
  DEBUG_LOG(u"DEBUG: DownloadFile(): ISOBOOT Creating Ramdisk with downloaded content, Size of Ramdisk = %d\n",
            Image->ContentLength);
  EFI_STATUS Status = CreateRamDisk(Image);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: DownloadFile(): ERROR: CreateRamDisk() IsoImageFile Write Failed\n");
    return Status;
  }

  HandOverScreen();
  DEBUG_LOG(u"Finally, boot from iso contents\n");
  Status = BootIsoImage(kLoaderPath);
  if (EFI_ERROR(Status)) {
    DEBUG_LOG(u"DEBUG: RunISOBootSequence(): ERROR: BootImage Failed. Status = %d\n", Status);
  }
  return Status;
}

}  // namespace

EFI_STATUS VerifyAndBootIsoImage(ISO_RECORDS *Records, UINT32 *FailureCode) {
  EFI_STATUS Status = VerifyIsoImage(Records, FailureCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return BootFromRamDisk(Records->IsoImageFile);
}
