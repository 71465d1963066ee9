// Print and the pool helpers against a minimal system table: only ConOut->OutputString and
// the pool services are there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Firmware.h"
#include "platform/kit/Memory.h"
#include "platform/kit/Print.h"

namespace {

// What the fake services were asked for, in call order, and the switch that makes the allocating
// one refuse.
struct FAKE_CALLS {
  std::vector<std::u16string> Output;
  std::vector<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *> OutputThis;
  std::vector<std::pair<EFI_MEMORY_TYPE, UINTN>> Allocations;
  std::vector<VOID *> Frees;
  bool FailAllocation = false;
};

// The fakes are plain functions in firmware tables and have no room for a test's own data, so they
// reach the running test's record through this pointer. It is set only between SetUp and TearDown.
FAKE_CALLS *gCalls = nullptr;

EFI_STATUS EFIAPI FakeOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
  gCalls->OutputThis.push_back(This);
  gCalls->Output.emplace_back(String);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  gCalls->Allocations.emplace_back(PoolType, Size);
  if (gCalls->FailAllocation) {
    // The request is already recorded, so refused ones count too, and Buffer is left unwritten: a
    // helper has to go by the status.
    return EFI_OUT_OF_RESOURCES;
  }
  *Buffer = std::malloc(Size == 0 ? 1 : Size);
  // The fill also keeps the AllocateZeroPool test honest, since fresh host memory could happen to
  // be zero.
  std::memset(*Buffer, 0xAA, Size);  // as firmware leaves it: not zeroed
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeFreePool(VOID *Buffer) {
  gCalls->Frees.push_back(Buffer);
  std::free(Buffer);
  return EFI_SUCCESS;
}

class FirmwareServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    // gST and gBS are shared by the whole test program. They are saved before being replaced, and
    // TearDown puts them back even after a test has set gST to null.
    savedSystemTable_ = gST;
    savedBootServices_ = gBS;
    conOut_.OutputString = FakeOutputString;
    bootServices_.AllocatePool = FakeAllocatePool;
    bootServices_.FreePool = FakeFreePool;
    systemTable_.ConOut = &conOut_;
    systemTable_.BootServices = &bootServices_;
    gST = &systemTable_;
    gBS = &bootServices_;
    gCalls = &calls_;
  }
  void TearDown() override {
    gST = savedSystemTable_;
    gBS = savedBootServices_;
    gCalls = nullptr;
  }

  FAKE_CALLS calls_;
  // The tables start zeroed, so a service that SetUp does not fill in stays a null pointer.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL conOut_ = {};
  EFI_BOOT_SERVICES bootServices_ = {};
  EFI_SYSTEM_TABLE systemTable_ = {};

 private:
  EFI_SYSTEM_TABLE *savedSystemTable_ = nullptr;
  EFI_BOOT_SERVICES *savedBootServices_ = nullptr;
};

TEST_F(FirmwareServicesTest, PrintWritesTheFormattedTextToConOut) {
  // EFI_ABORTED is 21 with the error bit set at the top of the status; %d shows the 21 alone. The
  // count includes the line end: 17 characters and "\r\n" make 19.
  EXPECT_EQ(Print(u"Status %d at %a\r\n", EFI_ABORTED, "boot"), 19u);
  ASSERT_EQ(calls_.Output.size(), 1u);
  EXPECT_EQ(calls_.Output[0], u"Status 21 at boot\r\n");
  EXPECT_EQ(calls_.OutputThis[0], &conOut_);
  // Formatting must not take pool memory.
  EXPECT_TRUE(calls_.Allocations.empty());
}

TEST_F(FirmwareServicesTest, PrintCutsLongTextAtItsLimit) {
  // The text is 80 characters over the limit. The excess is dropped, not sent in a second
  // OutputString call, and the returned count is that of the characters written.
  std::string Long(PRINT_MAX_CHARACTERS + 80, 'x');
  EXPECT_EQ(Print(u"%a", Long.c_str()), static_cast<UINTN>(PRINT_MAX_CHARACTERS));
  ASSERT_EQ(calls_.Output.size(), 1u);
  EXPECT_EQ(calls_.Output[0], std::u16string(PRINT_MAX_CHARACTERS, u'x'));
}

TEST_F(FirmwareServicesTest, PrintWithoutConsoleDoesNothing) {
  systemTable_.ConOut = nullptr;
  EXPECT_EQ(Print(u"lost"), 0u);
  // Print has to check the table itself before it looks for ConOut in it.
  gST = nullptr;
  EXPECT_EQ(Print(u"lost"), 0u);
  EXPECT_TRUE(calls_.Output.empty());
}

TEST_F(FirmwareServicesTest, AllocatePoolTakesBootServicesData) {
  VOID *Buffer = AllocatePool(24);
  ASSERT_NE(Buffer, nullptr);
  ASSERT_EQ(calls_.Allocations.size(), 1u);
  EXPECT_EQ(calls_.Allocations[0].first, EfiBootServicesData);
  EXPECT_EQ(calls_.Allocations[0].second, 24u);
  FreePool(Buffer);
  EXPECT_EQ(calls_.Frees, std::vector<VOID *>{Buffer});
}

TEST_F(FirmwareServicesTest, ZeroAndCopyPool) {
  auto *Zeroed = static_cast<UINT8 *>(AllocateZeroPool(16));
  ASSERT_NE(Zeroed, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Zeroed), 16), std::string(16, '\0'));

  const char Text[] = "copied text";
  auto *Copy = static_cast<char *>(AllocateCopyPool(sizeof(Text), Text));
  ASSERT_NE(Copy, nullptr);
  EXPECT_STREQ(Copy, Text);
  // The size counts the NUL, 11 characters and 1, so the string comparison above stays inside the
  // copy.
  EXPECT_EQ(calls_.Allocations.back().second, sizeof(Text));
  FreePool(Zeroed);
  FreePool(Copy);
  EXPECT_EQ(calls_.Frees.size(), 2u);
}

TEST_F(FirmwareServicesTest, FailedAllocationsAnswerNull) {
  calls_.FailAllocation = true;
  EXPECT_EQ(AllocatePool(8), nullptr);
  EXPECT_EQ(AllocateZeroPool(8), nullptr);
  EXPECT_EQ(AllocateCopyPool(4, "abc"), nullptr);
  // Each helper asked once and did not try again. The zeroing and copying ones must test for NULL
  // before they write.
  EXPECT_EQ(calls_.Allocations.size(), 3u);
}

TEST_F(FirmwareServicesTest, FreePoolIgnoresNull) {
  FreePool(nullptr);
  EXPECT_TRUE(calls_.Frees.empty());
}

}  // namespace
