/*
 * Builds one contiguous package list from the caller's separate blocks and registers it with the
 * firmware's HII database. HiiAddPackages walks its variable arguments twice: first to validate
 * the blocks and add up their size, then to copy their packages behind the list header. The handle
 * it returns is what HiiRemovePackages later takes.
 */
#include "platform/kit/Hii.h"

#include "platform/Firmware.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Scope.h"

namespace {

constexpr UINT32 kBlockPrefixSize = sizeof(UINT32);
constexpr UINT64 kMostListBytes = 0xFFFFFFFFULL;  // PackageLength is a UINT32

UINT32 PackageBlockLength(const VOID *Block) {
  UINT32 Length = 0;
  // Copied out rather than read through a UINT32 pointer, since a block may be a byte array
  // without that alignment.
  CopyMem(&Length, Block, sizeof(Length));
  return Length;
}

// The list's length: its header, the packages of the blocks and the end package. FALSE for a
// block shorter than its own length prefix or a list longer than its header can say.
BOOLEAN PackageListLength(VA_LIST Blocks, UINT32 *Length) {
  UINT64 Total = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER);
  for (const VOID *Block = VA_ARG(Blocks, const VOID *); Block != NULL; Block = VA_ARG(Blocks, const VOID *)) {
    UINT32 BlockLength = PackageBlockLength(Block);
    if (BlockLength < kBlockPrefixSize) {
      return FALSE;
    }
    // The prefix is not part of the list: a block of length 10 adds 6 bytes. Checking the 64-bit
    // sum after each block keeps it from wrapping.
    Total += BlockLength - kBlockPrefixSize;
    if (Total > kMostListBytes) {
      return FALSE;
    }
  }
  *Length = static_cast<UINT32>(Total);
  return TRUE;
}

// Relies on PackageListLength having accepted the same blocks: the subtraction below would wrap
// for a length under 4, and Destination must have room for the end package too.
VOID CopyPackages(VA_LIST Blocks, UINT8 *Destination) {
  for (const VOID *Block = VA_ARG(Blocks, const VOID *); Block != NULL; Block = VA_ARG(Blocks, const VOID *)) {
    UINT32 Length = PackageBlockLength(Block) - kBlockPrefixSize;
    CopyMem(Destination, static_cast<const UINT8 *>(Block) + kBlockPrefixSize, Length);
    Destination += Length;
  }
  EFI_HII_PACKAGE_HEADER End;
  End.Length = sizeof(End);
  End.Type = EFI_HII_PACKAGE_END;
  CopyMem(Destination, &End, sizeof(End));
}

}  // namespace

EFI_HII_HANDLE HiiAddPackages(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, ...) {
  if (gHiiDatabase == NULL || PackageListGuid == NULL) {
    return NULL;
  }
  VA_LIST Blocks;
  VA_START(Blocks, DeviceHandle);
  UINT32 Length = 0;
  BOOLEAN Valid = PackageListLength(Blocks, &Length);
  VA_END(Blocks);
  if (!Valid) {
    return NULL;
  }

  PoolPointer<EFI_HII_PACKAGE_LIST_HEADER> List(static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(AllocatePool(Length)));
  if (!List) {
    return NULL;
  }
  List->PackageListGuid = *PackageListGuid;
  List->PackageLength = Length;
  // The first walk used up the argument list, so it is started again from the first block.
  VA_START(Blocks, DeviceHandle);
  CopyPackages(Blocks, reinterpret_cast<UINT8 *>(List.Get() + 1));
  VA_END(Blocks);

  EFI_HII_HANDLE Handle = NULL;
  EFI_STATUS Status = gHiiDatabase->NewPackageList(gHiiDatabase, List.Get(), DeviceHandle, &Handle);
  return EFI_ERROR(Status) ? NULL : Handle;
}

VOID HiiRemovePackages(EFI_HII_HANDLE HiiHandle) {
  if (HiiHandle != NULL && gHiiDatabase != NULL) {
    gHiiDatabase->RemovePackageList(gHiiDatabase, HiiHandle);
  }
}
