#include "boot/IsoRecords.h"

#include "BuildSettings.h"
#include "base/DebugLog.h"
#include "boot/RamDiskBoot.h"

namespace {

constexpr const CHAR8 *kRecoveryHost = CLOUD_DOWNLOAD_HOST_ASCII;

// A disk the firmware may still expose lies in the image's buffer: the buffer is left
// allocated (never to be freed in this run) and only the record goes.
VOID KeepRamDiskBuffer(CONST DOWNLOAD_FILE_OWNER *Owner, DOWNLOAD_FILE_DATA *IsoImageFile) {
  if (IsoImageFile == NULL || IsoImageFile->FileBuffer == NULL) {
    return;
  }
  DEBUG_LOG(u"DEBUG: %s(): ERROR: RAM disk still registered, IsoImageFile->FileBuffer %x kept\n", Owner->Flow,
            (UINTN)IsoImageFile->FileBuffer);
  IsoImageFile->FileBuffer = NULL;
  IsoImageFile->WritePointer = NULL;
}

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
  BOOLEAN Failed = Records->VerificationFailed;
  // A registered disk lies in the image's buffer.
  if (EFI_ERROR(UnregisterRamDisk())) {
    KeepRamDiskBuffer(Failed ? &gIsoImageFileOwner : &gIsoImageFileEndOwner, Records->IsoImageFile);
  }
  ReleaseDownloadFileData(Failed ? &gSignatureFileOwner : &gSignatureFileEndOwner, Records->SignatureFile);
  ReleaseDownloadFileData(Failed ? &gIsoImageFileOwner : &gIsoImageFileEndOwner, Records->IsoImageFile);
  Records->SignatureFile = NULL;
  Records->IsoImageFile = NULL;
}
