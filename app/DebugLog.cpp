/*
 * Formats a log message, narrows it to one byte per character and appends it to the file that
 * GetUsbFileHandle() supplies. Each call allocates its own buffers and asks for the file again;
 * the only state kept here between messages is gDebugMode. A call that cannot get memory or the
 * file drops its message without telling the caller.
 */
#include "app/DebugLog.h"

#include "app/LogVolume.h"
#include "platform/Firmware.h"
#include "platform/kit/FileHandle.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Print.h"
#include "platform/kit/Scope.h"
#include "platform/kit/String.h"

// On from the start, so messages sent before Initialize() looks for the log directory are
// attempted too.
BOOLEAN gDebugMode = TRUE;

namespace {

constexpr UINTN kWorkBufferBytes = 1024;
constexpr UINTN kNarrowBufferBytes = 512;
// Cutting at 200 keeps the narrowing loop inside both buffers, which hold 512 characters each.
constexpr UINTN kMessageCharacters = 200;

// Moves to the end of the file, so that the message goes after its last byte.
EFI_STATUS SeekToEnd(EFI_FILE_PROTOCOL *File) {
  UINTN InfoSize = 0;
  // Asking with size 0 is meant to fail: EFI_BUFFER_TOO_SMALL is the answer that carries the
  // needed size in InfoSize.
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

}  // namespace

VOID DebugLogPrint(const CHAR16 *Format, ...) {
  if (!gDebugMode) {
    return;
  }
  PoolPointer<CHAR16> Message(static_cast<CHAR16 *>(AllocateZeroPool(kWorkBufferBytes)));
  PoolPointer<CHAR8> Narrow(static_cast<CHAR8 *>(AllocateZeroPool(kNarrowBufferBytes)));
  if (!Message || !Narrow) {
    return;
  }

  VA_LIST Marker;
  VA_START(Marker, Format);
  UnicodeVSPrint(Message.Get(), kWorkBufferBytes, Format, Marker);
  VA_END(Marker);

  UINTN Length = StrnLenS(Message.Get(), kMessageCharacters);
  for (UINTN Index = 0; Index < Length; Index++) {
    // Keeps the low byte only: 0x0041 becomes 0x41, and so does 0x0141.
    Narrow.Get()[Index] = (CHAR8)(Message.Get()[Index] & 0xFF);
  }

  FileHandle File;
  *File.OutPointer() = GetUsbFileHandle();
  if (!File || EFI_ERROR(SeekToEnd(File.Get()))) {
    return;
  }
  UINTN WriteSize = Length;
  File->Write(File.Get(), &WriteSize, Narrow.Get());
  // Closing puts the message on the medium before the call returns.
}

VOID TraceAllocate(const CHAR16 *Owner, const VOID *Address) {
  DEBUG_LOG(u"Allocate: %s %x\n", Owner, (UINTN)Address);
}

VOID TraceFree(const CHAR16 *Owner, const VOID *Address) {
  DEBUG_LOG(u"Free: %s %x\n", Owner, (UINTN)Address);
}
