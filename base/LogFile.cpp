#include "base/LogFile.h"

#include "base/LogVolume.h"
#include "platform/Firmware.h"
#include "platform/kit/Scope.h"

namespace {

// The open log file between messages; NULL when there is none.
EFI_FILE_PROTOCOL *gLogFile = NULL;

// Moves to the end of the file, so that the message goes after its last byte (also after what
// another image wrote to the file meanwhile).
EFI_STATUS SeekToEnd(EFI_FILE_PROTOCOL *File) {
  UINTN InfoSize = 0;
  EFI_STATUS Status = File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  PoolPointer<EFI_FILE_INFO> Info(static_cast<EFI_FILE_INFO *>(AllocatePool(InfoSize)));
  if (!Info) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, Info.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 FileSize = Info->FileSize;
  Info.Reset();
  return File->SetPosition(File, FileSize);
}

// Appends the bytes and puts them on the medium. A pulled stick may take the bytes and answer
// only at the flush (EFI_NO_MEDIA), or already at the size (EFI_MEDIA_CHANGED).
EFI_STATUS AppendAndFlush(EFI_FILE_PROTOCOL *File, const CHAR8 *Bytes, UINTN Length) {
  EFI_STATUS Status = SeekToEnd(File);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN WriteSize = Length;
  Status = File->Write(File, &WriteSize, Bytes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return File->Flush(File);
}

// The medium the file was open on is gone: nothing of the message reached it, nor can.
BOOLEAN MediumGone(EFI_STATUS Status) { return Status == EFI_NO_MEDIA || Status == EFI_MEDIA_CHANGED; }

}  // namespace

VOID AppendToLogFile(const CHAR8 *Bytes, UINTN Length, BOOLEAN *Refused) {
  *Refused = FALSE;
  if (gLogFile != NULL) {
    EFI_STATUS Status = AppendAndFlush(gLogFile, Bytes, Length);
    if (!EFI_ERROR(Status)) {
      return;
    }
    CloseLogFile();
    // Any other failure loses the message; the next one looks for the log volume again.
    if (!MediumGone(Status)) {
      return;
    }
  }
  BOOLEAN VolumeRefused = FALSE;
  gLogFile = GetUsbFileHandle(&VolumeRefused);
  if (gLogFile == NULL) {
    *Refused = VolumeRefused;
    return;
  }
  if (EFI_ERROR(AppendAndFlush(gLogFile, Bytes, Length))) {
    CloseLogFile();
  }
}

VOID CloseLogFile() {
  if (gLogFile != NULL) {
    gLogFile->Close(gLogFile);
    gLogFile = NULL;
  }
}
