/*
 * Checks the simulated memory services: the record kept of each allocation, the byte totals, the
 * failures that can be ordered and the misuse that is reported. Requests go through the boot
 * services table, as an application makes them, and the results are read from the machine's
 * sim::Pool. Sequence numbers and counts are compared as absolute values, so the tests rely on a
 * machine that has allocated nothing from the pool before them.
 */
#include <gtest/gtest.h>

#include "MachineFixture.h"

namespace {

class PoolTest : public AttachedMachine {
 protected:
  VOID *Allocate(UINTN Size, EFI_MEMORY_TYPE Type = EfiLoaderData) {
    VOID *Buffer = nullptr;
    // ASSERT macros need a void function, so a failure is noted here and the test goes on.
    EXPECT_EQ(Bs->AllocatePool(Type, Size, &Buffer), EFI_SUCCESS);
    return Buffer;
  }

  // Members of the base class are built first, so M exists when the reference is bound.
  sim::Pool &Memory = M.Memory();
};

TEST_F(PoolTest, RecordsEveryAllocationUntilItIsFreed) {
  auto *First = static_cast<UINT8 *>(Allocate(16));
  // A size of zero still succeeds, with an address and a record of its own.
  VOID *Empty = Allocate(0, EfiBootServicesData);
  VOID *Third = Allocate(100);
  ASSERT_NE(Empty, nullptr);
  EXPECT_NE(Empty, First);
  // New memory is filled with 0xAF, so code that reads before it writes does not find zeros.
  EXPECT_EQ(First[0], 0xAF);
  EXPECT_EQ(First[15], 0xAF);

  std::vector<sim::AllocationRecord> Live = Memory.Live();
  ASSERT_EQ(Live.size(), 3u);
  EXPECT_EQ(Live[0].Address, First);
  EXPECT_EQ(Live[0].Size, 16u);
  EXPECT_EQ(Live[0].Sequence, 1u);
  EXPECT_EQ(Live[1].Type, EfiBootServicesData);
  EXPECT_EQ(Live[1].Size, 0u);
  EXPECT_EQ(Live[2].Sequence, 3u);
  // 16 + 0 + 100 bytes.
  EXPECT_EQ(Memory.LiveBytes(), 116u);

  EXPECT_EQ(Bs->FreePool(Empty), EFI_SUCCESS);
  Live = Memory.Live();
  ASSERT_EQ(Live.size(), 2u);
  EXPECT_EQ(Live[1].Address, Third);
  EXPECT_TRUE(Memory.Errors().empty());
}

TEST_F(PoolTest, KeepsThePeakOfLiveBytesUntilReset) {
  size_t Before = Memory.LiveBytes();
  Memory.ResetPeak();
  VOID *Big = Allocate(1000);
  VOID *Small = Allocate(10);
  EXPECT_EQ(Bs->FreePool(Big), EFI_SUCCESS);
  // Both were live together, 1000 + 10; freeing Big lowers the live bytes but not the peak.
  EXPECT_EQ(Memory.PeakBytes(), Before + 1010);
  EXPECT_EQ(Memory.LiveBytes(), Before + 10);

  Memory.ResetPeak();
  EXPECT_EQ(Memory.PeakBytes(), Before + 10) << "starts again from what is live";
  EXPECT_EQ(Bs->FreePool(Small), EFI_SUCCESS);
  EXPECT_EQ(Memory.PeakBytes(), Before + 10);
}

TEST_F(PoolTest, RefusesTypesNoPoolHolds) {
  VOID *Buffer = nullptr;
  for (EFI_MEMORY_TYPE Type : {EfiConventionalMemory, EfiPersistentMemory, EfiUnacceptedMemoryType, EfiMaxMemoryType}) {
    EXPECT_EQ(Bs->AllocatePool(Type, 8, &Buffer), EFI_INVALID_PARAMETER) << Type;
  }
  EXPECT_EQ(Bs->AllocatePool(EfiLoaderData, 8, nullptr), EFI_INVALID_PARAMETER);
  // Refused arguments do not count as attempts, unlike the ordered failures in the next test.
  EXPECT_EQ(Memory.AllocationCount(), 0u);
}

TEST_F(PoolTest, TheNthAllocationFailsAndFailedAttemptsCount) {
  Memory.FailNthAllocation(2);
  Allocate(8);
  // Starts non-null to show that the failing call itself writes null.
  VOID *Buffer = reinterpret_cast<VOID *>(1);
  EXPECT_EQ(Bs->AllocatePool(EfiLoaderData, 8, &Buffer), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Buffer, nullptr);
  Allocate(8);
  EXPECT_EQ(Memory.AllocationCount(), 3u);
  EXPECT_EQ(Memory.FailedCount(), 1u);
  // The failed attempt used up number 2.
  EXPECT_EQ(Memory.Live().back().Sequence, 3u);

  Memory.FailEveryAllocation(true);
  EXPECT_EQ(Bs->AllocatePool(EfiLoaderData, 8, &Buffer), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Bs->AllocatePool(EfiLoaderData, 8, &Buffer), EFI_OUT_OF_RESOURCES);
  Memory.FailEveryAllocation(false);
  Allocate(8);
  EXPECT_EQ(Memory.FailedCount(), 3u);
}

TEST_F(PoolTest, FreeingWhatIsNotLiveIsRefusedAndRecorded) {
  VOID *Buffer = Allocate(8);
  UINT64 OnStack = 0;
  EXPECT_EQ(Bs->FreePool(&OnStack), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->FreePool(Buffer), EFI_SUCCESS);
  // The pool remembers freed addresses, so it can tell a second free from a foreign pointer.
  EXPECT_EQ(Bs->FreePool(Buffer), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Memory.Errors().size(), 2u);
  EXPECT_NE(Memory.Errors()[0].find("not a live allocation"), std::string::npos);
  EXPECT_NE(Memory.Errors()[1].find("freed twice"), std::string::npos);
}

TEST_F(PoolTest, PagesAreAlignedAndFreedByTheirCount) {
  EFI_PHYSICAL_ADDRESS Address = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiLoaderData, 2, &Address), EFI_SUCCESS);
  EXPECT_EQ(Address % EFI_PAGE_SIZE, 0u);
  reinterpret_cast<UINT8 *>(Address)[2 * EFI_PAGE_SIZE - 1] = 1;
  // A wrong count frees nothing, so the next call still finds both pages.
  EXPECT_EQ(Bs->FreePages(Address, 1), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->FreePages(Address, 2), EFI_SUCCESS);
  EXPECT_EQ(Bs->AllocatePages(AllocateAddress, EfiLoaderData, 1, &Address), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiConventionalMemory, 1, &Address), EFI_INVALID_PARAMETER);
}

}  // namespace
