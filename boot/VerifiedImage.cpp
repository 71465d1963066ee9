#include "boot/VerifiedImage.h"

#include "boot/VerifySignature.h"
#include "download/RunningHash.h"

namespace {

// The check covers the whole file only when every byte of it arrived.
BOOLEAN IsWhole(CONST DOWNLOAD_FILE_DATA *File) {
  return File->DownloadCompleted && File->FileBuffer != NULL && File->Downloaded == File->ContentLength;
}

}  // namespace

EFI_STATUS VerifyImageRecord(CONST DOWNLOAD_FILE_DATA *Signature, DOWNLOAD_FILE_DATA *Image) {
  Image->Verified = FALSE;
  if (!IsWhole(Image)) {
    return EFI_SECURITY_VIOLATION;
  }
  // What was hashed while the image was stored is not hashed again.
  UINTN Hashed = 0;
  CONST VOID *Prefix = RunningHashPrefix(Image, &Hashed);
  EFI_STATUS Status = VerifySignature(Signature->FileBuffer, Signature->ContentLength, Image->FileBuffer,
                                      Image->ContentLength, Prefix, Hashed);
  Image->Verified = Status == EFI_SUCCESS;
  return Status;
}
