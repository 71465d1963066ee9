// The signature check on its own, for the end-to-end tests on the emulated PC.
//
// A second image of the application's code with an entry point of its own (the firmware
// build links it with /entry:SignatureHarnessMain, so the application's EfiMain and its
// menu are never reached). It starts the way the application does (firmware pointers, the
// debug-log decision), then, on every file system volume, for each of the files
//   image.bin, tampered.bin, empty.bin, large.bin
// that is there together with its signature file (the name followed by ".RSIG"), reads both
// whole and runs VerifySignature over them, writing one line for each:
//   Signature harness: NAME status [S] bytes [N] ms [T]
// S the status (low 32 bits, as the application prints it), N the image's size, T the
// time the check took, from the CPU's generic timer. Before them, what computes SHA-256 and
// how many of FIPS 180-4's examples it gets right:
//   Signature harness: SHA-256 [IMPLEMENTATION] known answers [K of N]
// Then "Signature harness: done" and a reset of the machine, which ends QEMU.
#include "base/DebugLog.h"
#include "app/Initialize.h"
#include "base/RunState.h"
#include "boot/VerifySignature.h"
#include "platform/Firmware.h"
#include "platform/kit/Crypto.h"
#include "platform/kit/FileHandle.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Print.h"
#include "platform/kit/Protocol.h"
#include "platform/kit/Scope.h"
#include "platform/kit/String.h"
#include "tests/platform/Sha256KnownAnswers.h"

namespace {

constexpr const CHAR16 *kImages[] = {u"image.bin", u"tampered.bin", u"empty.bin", u"large.bin"};

// The whole of the file Path under Root in a pool buffer (one byte more, so that an empty
// file has a buffer too), or NULL.
UINT8 *ReadWhole(EFI_FILE_PROTOCOL *Root, const CHAR16 *Path, UINTN *Size) {
  FileHandle File;
  if (EFI_ERROR(Root->Open(Root, File.OutPointer(), const_cast<CHAR16 *>(Path), EFI_FILE_MODE_READ, 0))) {
    return NULL;
  }
  UINTN InfoSize = 0;
  File->GetInfo(File.Get(), &gEfiFileInfoGuid, &InfoSize, NULL);
  PoolPointer<EFI_FILE_INFO> Info(static_cast<EFI_FILE_INFO *>(AllocatePool(InfoSize)));
  if (!Info || EFI_ERROR(File->GetInfo(File.Get(), &gEfiFileInfoGuid, &InfoSize, Info.Get()))) {
    return NULL;
  }
  PoolPointer<UINT8> Buffer(static_cast<UINT8 *>(AllocatePool(Info->FileSize + 1)));
  *Size = Info->FileSize;
  if (!Buffer || EFI_ERROR(File->Read(File.Get(), Size, Buffer.Get())) || *Size != Info->FileSize) {
    return NULL;
  }
  return Buffer.Release();
}

UINT64 TimerCount() {
  UINT64 Count;
  __asm__ volatile("isb; mrs %0, cntvct_el0" : "=r"(Count));
  return Count;
}

UINT64 TimerFrequency() {
  UINT64 Frequency;
  __asm__ volatile("mrs %0, cntfrq_el0" : "=r"(Frequency));
  return Frequency;
}

VOID CheckImage(EFI_FILE_PROTOCOL *Root, const CHAR16 *Name) {
  CHAR16 SignaturePath[64];
  UnicodeSPrint(SignaturePath, sizeof(SignaturePath), u"%s.RSIG", Name);
  UINTN ImageSize = 0;
  UINTN SignatureSize = 0;
  PoolPointer<UINT8> Image(ReadWhole(Root, Name, &ImageSize));
  PoolPointer<UINT8> Signature(ReadWhole(Root, SignaturePath, &SignatureSize));
  if (!Image || !Signature) {
    return;
  }
  UINT64 Start = TimerCount();
  EFI_STATUS Status = VerifySignature(Signature.Get(), SignatureSize, Image.Get(), ImageSize);
  UINT64 Milliseconds = (TimerCount() - Start) * 1000 / TimerFrequency();
  Print(u"Signature harness: %s status [%d] bytes [%ld] ms [%ld]\r\n", Name, (UINT32)Status, (UINT64)ImageSize,
        Milliseconds);
}

BOOLEAN KnowsAnswer(const Sha256KnownAnswer &Answer) {
  PoolPointer<VOID> Context(AllocatePool(Sha256GetContextSize()));
  UINT8 Digest[SHA256_DIGEST_SIZE];
  if (!Context || !Sha256Init(Context.Get())) {
    return FALSE;
  }
  for (UINTN Count = 0; Count < Answer.Repeat; Count++) {
    if (!Sha256Update(Context.Get(), Answer.Text, AsciiStrLen(Answer.Text))) {
      return FALSE;
    }
  }
  return Sha256Final(Context.Get(), Digest) && CompareMem(Digest, Answer.Digest, sizeof(Digest)) == 0;
}

VOID CheckKnownAnswers() {
  UINTN Known = 0;
  for (const Sha256KnownAnswer &Answer : kSha256KnownAnswers) {
    Known += KnowsAnswer(Answer) ? 1 : 0;
  }
  Print(u"Signature harness: SHA-256 [%a] known answers [%d of %d]\r\n", Sha256Implementation(),
        (UINT32)Known, (UINT32)(sizeof(kSha256KnownAnswers) / sizeof(kSha256KnownAnswers[0])));
}

VOID CheckVolumes() {
  UINTN Count = 0;
  PoolPointer<EFI_HANDLE> Handles;
  if (EFI_ERROR(
          gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, NULL, &Count, Handles.OutPointer()))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
    FileHandle Root;
    if (EFI_ERROR(HandleProtocolOf(Handles.Get()[Index], &FileSystem))) {
      continue;
    }
    if (EFI_ERROR(FileSystem->OpenVolume(FileSystem, Root.OutPointer()))) {
      continue;
    }
    for (const CHAR16 *Name : kImages) {
      CheckImage(Root.Get(), Name);
    }
  }
}

}  // namespace

extern "C" EFI_STATUS EFIAPI SignatureHarnessMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EnterImage(ImageHandle, SystemTable);
  // As the application's start-up: a USB stick with \MorvexLog turns the debug log on.
  Initialize();
  CheckKnownAnswers();
  CheckVolumes();
  Print(u"Signature harness: done\r\n");
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  return EFI_SUCCESS;
}
