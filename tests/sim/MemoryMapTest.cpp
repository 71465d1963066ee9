/*
 * Checks GetMemoryMap of the simulated machine: the two-step way of asking for the size and then
 * the data, the default map, and maps that a test sets itself. It also covers the case where
 * allocating the buffer makes the map outgrow it. The fixture keeps the key, descriptor size and
 * version of the latest call, so a test can look at them after reading.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MachineFixture.h"

namespace {

class MemoryMapTest : public AttachedMachine {
 protected:
  // The map read the two-step way, as descriptors.
  std::vector<EFI_MEMORY_DESCRIPTOR> Read() {
    // A size of zero with no buffer asks how much is needed; the answer also fills in
    // DescriptorSize, which the loop below depends on.
    UINTN Size = 0;
    EXPECT_EQ(Bs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
    // This memory does not come from AllocatePool, so it cannot set off the growth that a test may
    // have switched on.
    std::vector<UINT8> Buffer(Size);
    EXPECT_EQ(Bs->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer.data()), &Key, &DescriptorSize,
                               &Version),
              EFI_SUCCESS);
    std::vector<EFI_MEMORY_DESCRIPTOR> Map;
    // Steps by the size the firmware reports, not by sizeof: the default map uses 48 bytes per
    // entry, more than the 40 of the structure.
    for (UINTN Offset = 0; Offset < Size; Offset += DescriptorSize) {
      Map.push_back(*reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer.data() + Offset));
    }
    return Map;
  }

  UINTN Key = 0;
  UINTN DescriptorSize = 0;
  UINT32 Version = 0;
};

TEST_F(MemoryMapTest, TheDefaultMapLooksLikeASmallArmMachine) {
  std::vector<EFI_MEMORY_DESCRIPTOR> Map = Read();
  EXPECT_EQ(DescriptorSize, 48u);
  EXPECT_EQ(Version, 1u);
  EXPECT_NE(Key, 0u);
  bool ConventionalBelow4G = false, ConventionalAbove4G = false, Runtime = false, Mmio = false;
  for (size_t Index = 0; Index < Map.size(); Index++) {
    const EFI_MEMORY_DESCRIPTOR &D = Map[Index];
    if (Index > 0) {
      // Regions must be in ascending order and must not overlap; gaps between them are fine.
      EXPECT_GE(D.PhysicalStart, Map[Index - 1].PhysicalStart + Map[Index - 1].NumberOfPages * EFI_PAGE_SIZE);
    }
    ConventionalBelow4G |= D.Type == EfiConventionalMemory && D.PhysicalStart < 0x100000000ULL;
    ConventionalAbove4G |= D.Type == EfiConventionalMemory && D.PhysicalStart >= 0x100000000ULL;
    Runtime |= D.Type == EfiRuntimeServicesData && (D.Attribute & EFI_MEMORY_RUNTIME) != 0;
    Mmio |= D.Type == EfiMemoryMappedIO;
  }
  EXPECT_TRUE(ConventionalBelow4G && ConventionalAbove4G && Runtime && Mmio);
}

TEST_F(MemoryMapTest, AMapWithoutABufferIsRefusedWhenTheSizeWouldDo) {
  // More than the map needs, so the missing buffer is the error here and not the size.
  UINTN Size = 4096;
  EXPECT_EQ(Bs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->GetMemoryMap(nullptr, nullptr, &Key, &DescriptorSize, &Version), EFI_INVALID_PARAMETER);
}

TEST_F(MemoryMapTest, TheBufferAllocatedForTheMapMakesItGrow) {
  // Each pool allocation that follows a too-small answer now adds three descriptors to the map.
  M.SetMemoryMapGrowthOnAllocate(3);
  UINTN Size = 0;
  ASSERT_EQ(Bs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  UINTN FirstKey = Key;
  VOID *Buffer = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiLoaderData, Size, &Buffer), EFI_SUCCESS);
  UINTN Grown = Size;
  EXPECT_EQ(Bs->GetMemoryMap(&Grown, static_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer), &Key, &DescriptorSize, &Version),
            EFI_BUFFER_TOO_SMALL);
  // The buffer was right for the first answer, but allocating it added 3 * 48 = 144 bytes. This
  // call was too small again, which arms the next growth.
  EXPECT_EQ(Grown, Size + 3 * 48);
  Bs->FreePool(Buffer);

  // Room to spare: the next allocation adds three more, and the map still fits.
  UINTN Spare = Grown + 8 * 48;
  ASSERT_EQ(Bs->AllocatePool(EfiLoaderData, Spare, &Buffer), EFI_SUCCESS);
  ASSERT_EQ(Bs->GetMemoryMap(&Spare, static_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer), &Key, &DescriptorSize, &Version),
            EFI_SUCCESS);
  // Three descriptors from each of the two allocations. Spare now holds the size used, not the
  // room that was offered.
  EXPECT_EQ(Spare, Size + 6 * 48);
  EXPECT_NE(Key, FirstKey);
  Bs->FreePool(Buffer);

  // Without a too-small answer before it, an allocation leaves the map alone.
  ASSERT_EQ(Bs->AllocatePool(EfiLoaderData, 16, &Buffer), EFI_SUCCESS);
  EXPECT_EQ(Read().size() * 48, Size + 6 * 48);
}

TEST_F(MemoryMapTest, ATestMapComesBackAsSet) {
  // Sixteen pages of 4 KiB are 0x10000 bytes, so the first region ends exactly where the second
  // starts. The last argument is the descriptor size to report.
  M.SetMemoryMap({{EfiConventionalMemory, 0x80000000, 16, EFI_MEMORY_WB}, {EfiLoaderCode, 0x80010000, 2, 0}}, 40);
  std::vector<EFI_MEMORY_DESCRIPTOR> Map = Read();
  EXPECT_EQ(DescriptorSize, 40u);
  ASSERT_EQ(Map.size(), 2u);
  EXPECT_EQ(Map[1].Type, static_cast<UINT32>(EfiLoaderCode));
  EXPECT_EQ(Map[1].PhysicalStart, 0x80010000u);
  EXPECT_EQ(Map[0].NumberOfPages, 16u);
  EXPECT_THROW(M.SetMemoryMap({}, 44), std::invalid_argument);
}

}  // namespace
