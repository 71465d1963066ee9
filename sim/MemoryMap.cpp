/*
 * Keeps a list of memory regions and writes it out as UEFI descriptors together with a key. A
 * caller whose buffer is too small learns the size needed and arms the growth; its next pool
 * allocation, reported through ApplicationAllocated, may then split pages off a region, so the
 * size just learned can fall short again. Set and Grow both raise the key when they change the
 * regions, so a key handed out earlier no longer matches.
 */
#include "sim/MemoryMap.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

constexpr UINT64 kMiB = 0x100000;
constexpr UINT64 kRam = EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB;
constexpr UINT64 kDevice = EFI_MEMORY_UC | EFI_MEMORY_RUNTIME;

MemoryRegion Region(EFI_MEMORY_TYPE Type, UINT64 Start, UINT64 Bytes, UINT64 Attribute) {
  return MemoryRegion{Type, Start, Bytes / EFI_PAGE_SIZE, Attribute};
}

}  // namespace

MemoryMap::MemoryMap() : regions_(SmallVirtualMachine()) {}

// Flash and an RTC below the RAM, 2 GiB of RAM from 1 GiB with the firmware's own regions at
// its top, and 1 GiB more above 4 GiB.
std::vector<MemoryRegion> MemoryMap::SmallVirtualMachine() {
  // The RAM regions below 4 GiB adjoin: 0x40100000 + 0x7A000000 gives 0xBA100000, the next start,
  // and the last ends at 0xC0000000. Resizing one means moving those after it.
  return {
      Region(EfiMemoryMappedIO, 0x04000000, 64 * kMiB, kDevice),
      Region(EfiMemoryMappedIO, 0x09010000, EFI_PAGE_SIZE, kDevice),
      Region(EfiReservedMemoryType, 0x40000000, 1 * kMiB, kRam),
      Region(EfiConventionalMemory, 0x40100000, 0x7A000000, kRam),
      Region(EfiLoaderCode, 0xBA100000, 2 * kMiB, kRam),
      Region(EfiBootServicesData, 0xBA300000, 32 * kMiB, kRam),
      Region(EfiBootServicesCode, 0xBC300000, 8 * kMiB, kRam),
      Region(EfiRuntimeServicesData, 0xBCB00000, 4 * kMiB, kRam | EFI_MEMORY_RUNTIME),
      Region(EfiRuntimeServicesCode, 0xBCF00000, 2 * kMiB, kRam | EFI_MEMORY_RUNTIME),
      Region(EfiACPIReclaimMemory, 0xBD100000, 1 * kMiB, kRam),
      Region(EfiConventionalMemory, 0xBD200000, 46 * kMiB, kRam),
      Region(EfiConventionalMemory, 0x100000000ULL, 1024 * kMiB, kRam),
  };
}

void MemoryMap::Set(std::vector<MemoryRegion> Regions, UINTN DescriptorSize) {
  if (DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR) || DescriptorSize % 8 != 0) {
    throw std::invalid_argument("memory descriptor size must be a multiple of 8 of at least 40");
  }
  regions_ = std::move(Regions);
  descriptorSize_ = DescriptorSize;
  key_++;
}

EFI_STATUS MemoryMap::Get(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *Map, UINTN *MapKey, UINTN *DescriptorSize,
                          UINT32 *DescriptorVersion) {
  if (MemoryMapSize == nullptr) return EFI_INVALID_PARAMETER;
  UINTN Needed = regions_.size() * descriptorSize_;
  if (DescriptorSize != nullptr) *DescriptorSize = descriptorSize_;
  if (DescriptorVersion != nullptr) *DescriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  // Tested before the other pointers, so a first call may pass a null Map with size 0. The 12
  // default regions at 48 bytes need 576.
  if (*MemoryMapSize < Needed) {
    *MemoryMapSize = Needed;
    growthArmed_ = true;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Map == nullptr || MapKey == nullptr || DescriptorSize == nullptr || DescriptorVersion == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Out = reinterpret_cast<UINT8 *>(Map);
  std::memset(Out, 0, Needed);
  for (const MemoryRegion &R : regions_) {
    EFI_MEMORY_DESCRIPTOR D{static_cast<UINT32>(R.Type), R.PhysicalStart, 0, R.NumberOfPages, R.Attribute};
    std::memcpy(Out, &D, sizeof(D));
    // Steps by the reported size, not the structure's: at 48 bytes, the 8 after each 40-byte
    // descriptor stay zero from the memset.
    Out += descriptorSize_;
  }
  *MemoryMapSize = Needed;
  *MapKey = key_;
  return EFI_SUCCESS;
}

void MemoryMap::ApplicationAllocated() {
  if (!growthArmed_) return;
  // One short answer allows one growth; later allocations change nothing until Get falls short
  // again.
  growthArmed_ = false;
  Grow(growth_);
}

// The new descriptors are single pages off the end of the largest conventional region, their
// types alternating so that no two of them merge.
void MemoryMap::Grow(UINTN Descriptors) {
  if (Descriptors == 0) return;
  auto Largest = regions_.end();
  for (auto It = regions_.begin(); It != regions_.end(); ++It) {
    if (It->Type == EfiConventionalMemory &&
        (Largest == regions_.end() || It->NumberOfPages > Largest->NumberOfPages)) {
      Largest = It;
    }
  }
  // The region must keep at least one page, otherwise the map stays as it is.
  if (Largest == regions_.end() || Largest->NumberOfPages <= Descriptors) return;
  Largest->NumberOfPages -= Descriptors;
  // Two descriptors off the default 0x7A000 pages leave 0x79FFE, so the new pages start at
  // 0xBA0FE000 and 0xBA0FF000, ending where the region used to end.
  UINT64 Next = Largest->PhysicalStart + Largest->NumberOfPages * EFI_PAGE_SIZE;
  UINT64 Attribute = Largest->Attribute;
  std::vector<MemoryRegion> Taken;
  for (UINTN Index = 0; Index < Descriptors; Index++, Next += EFI_PAGE_SIZE) {
    Taken.push_back(MemoryRegion{Index % 2 == 0 ? EfiBootServicesData : EfiLoaderData, Next, 1, Attribute});
  }
  // Inserted right behind the shortened region to keep address order. This invalidates Largest, so
  // its attribute was copied beforehand.
  regions_.insert(Largest + 1, Taken.begin(), Taken.end());
  key_++;
}

}  // namespace sim
