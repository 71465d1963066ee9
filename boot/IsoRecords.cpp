#include "boot/IsoRecords.h"

#include "BuildSettings.h"
#include "boot/RamDiskBoot.h"

namespace {

constexpr const CHAR8 *kRecoveryHost = CLOUD_DOWNLOAD_HOST_ASCII;

}  // namespace

EFI_STATUS TakeIsoRecord(CONST DOWNLOAD_FILE_OWNER *Owner, CONST CHAR16 *Filename, UINT32 FileType,
                         DOWNLOAD_FILE_DATA **Record) {
  *Record = FindDownloadFileData(Owner, Filename);
  if (*Record != NULL) {
    return EFI_SUCCESS;
  }
  return CreateDownloadFileData(Owner, Filename, kRecoveryDownloadUrl, kRecoveryHost, FileType, Record);
}

VOID EndIsoRun(ISO_RECORDS *Records) {
  // A registered disk lies in the image's buffer.
  UnregisterRamDisk();
  BOOLEAN Failed = Records->VerificationFailed;
  ReleaseDownloadFileData(Failed ? &gSignatureFileOwner : &gSignatureFileEndOwner, Records->SignatureFile);
  ReleaseDownloadFileData(Failed ? &gIsoImageFileOwner : &gIsoImageFileEndOwner, Records->IsoImageFile);
  Records->SignatureFile = NULL;
  Records->IsoImageFile = NULL;
}
