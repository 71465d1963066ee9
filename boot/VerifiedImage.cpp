#include "boot/VerifiedImage.h"

#include "boot/VerifySignature.h"

namespace {

// The check covers the whole file only when every byte of it arrived.
BOOLEAN IsWhole(CONST DOWNLOAD_FILE_DATA *File) {
  return File->DownloadCompleted && File->FileBuffer != NULL && File->Downloaded == File->ContentLength;
}

}  // namespace

EFI_STATUS VerifyImageRecord(CONST DOWNLOAD_FILE_DATA *Signature, DOWNLOAD_FILE_DATA *Image) {
  Image->Verified = FALSE;
  EFI_STATUS Status = IsWhole(Image) ? VerifySignature(Signature->FileBuffer, Signature->ContentLength,
                                                       Image->FileBuffer, Image->ContentLength)
                                     : EFI_SECURITY_VIOLATION;
  Image->Verified = Status == EFI_SUCCESS;
  return Status;
}
