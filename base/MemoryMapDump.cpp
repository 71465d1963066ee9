/*
 * Gets the firmware memory map in two calls, the first for its size and the second for its
 * contents, then logs a line for each descriptor and adds up the conventional memory that starts
 * below 4 GiB. The map is a snapshot held in a pool buffer, which is freed before each return that
 * follows a successful allocation.
 */
#include "base/DebugLog.h"
#include "base/TracedFree.h"
#include "platform/Firmware.h"
#include "platform/kit/Memory.h"

namespace {

constexpr UINT64 kFourGiB = 0x100000000ULL;
// Room for the descriptors that the allocation of the map buffer may itself add.
constexpr UINTN kSpareDescriptors = 8;

}  // namespace

VOID DebugMemoryMapOut() {
  UINTN MapSize = 0;
  UINTN MapKey = 0;
  UINTN DescriptorSize = 0;
  UINT32 DescriptorVersion = 0;
  EFI_STATUS Status = gBS->GetMemoryMap(&MapSize, NULL, &MapKey, &DescriptorSize, &DescriptorVersion);
  // With no buffer offered, "too small" is the one useful answer, as it brings the sizes.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    DEBUG_LOG(u"DEBUG: DebugMemoryMapOut(): ERROR: GetMemoryMap failed #1 [%d]\n", Status);
    return;
  }
  // A size left at 0 would make the spare room below vanish.
  if (DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) {
    DescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR);
  }
  // With 48-byte descriptors the spare adds 8 * 48 = 384 bytes. The trace line allocates from the
  // pool too, before the second call.
  UINTN BufferSize = MapSize + kSpareDescriptors * DescriptorSize;
  UINT8 *MemoryMap = static_cast<UINT8 *>(AllocatePool(BufferSize));
  TraceAllocate(u"DebugMemoryMapOut() MemoryMap", MemoryMap);
  if (MemoryMap == NULL) {
    DEBUG_LOG(u"DEBUG: DebugMemoryMapOut(): ERROR: AllocatePool failed [%d]\n", Status);
    return;
  }

  MapSize = BufferSize;
  Status = gBS->GetMemoryMap(&MapSize, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(MemoryMap), &MapKey,
                             &DescriptorSize, &DescriptorVersion);
  // The zero test guards the division below.
  if (EFI_ERROR(Status) || DescriptorSize == 0) {
    FreeTraced(u"DebugMemoryMapOut() MemoryMap", MemoryMap);
    DEBUG_LOG(u"DEBUG: DebugMemoryMapOut(): ERROR: GetMemoryMap failed #2 [%d]\n", Status);
    return;
  }

  UINTN Count = MapSize / DescriptorSize;
  DEBUG_LOG(u"DEBUG_MEMORY_MAP: DescriptorVersion[%d] Count[%d]\n", DescriptorVersion, Count);
  DEBUG_LOG(u"___________START______________PAGE_______________END_TYPE_ATTRIB\n");
  UINT64 Total = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    // Descriptors are DescriptorSize apart, which may be more than the structure's size.
    const auto *Descriptor = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(MemoryMap + Index * DescriptorSize);
    // 16 pages of 4096 bytes make 0x10000, so a range at 0x100000 is shown ending at 0x110000, one
    // past its last byte.
    UINT64 Bytes = Descriptor->NumberOfPages * EFI_PAGE_SIZE;
    DEBUG_LOG(u"%16lx  %16lx  %16lx    %2x      %2x\n", Descriptor->PhysicalStart, Descriptor->NumberOfPages,
              Descriptor->PhysicalStart + Bytes, Descriptor->Type, Descriptor->Attribute);
    if (Descriptor->Type == EfiConventionalMemory && Descriptor->PhysicalStart < kFourGiB) {
      Total += Bytes;
    }
  }
  DEBUG_LOG(u"DEBUG_MEMORY_MAP: Available ConventionalMemory Total (<4GB)[%d]\n", Total);
  FreeTraced(u"DebugMemoryMapOut() MemoryMap", MemoryMap);
}
