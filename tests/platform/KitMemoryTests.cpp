/*
 * Checks the kit's copy, fill and compare helpers on small arrays, comparing whole arrays after a
 * write so that a change beside the range shows too.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/Memory.h"

namespace {

TEST(MemoryTest, CopyMemHandlesOverlapInBothDirections) {
  char Up[] = "0123456789";
  // Copying upwards byte by byte would reread bytes already overwritten and give 0101010789.
  EXPECT_EQ(CopyMem(Up + 2, Up, 5), Up + 2);
  EXPECT_STREQ(Up, "0101234789");

  char Down[] = "0123456789";
  // Here the downward order would be the wrong one, giving 6565656789.
  CopyMem(Down, Down + 2, 5);
  EXPECT_STREQ(Down, "2345656789");

  char Same[] = "abc";
  CopyMem(Same, Same, 3);
  CopyMem(nullptr, nullptr, 0);
  EXPECT_STREQ(Same, "abc");
}

TEST(MemoryTest, SetAndZero) {
  UINT8 Bytes[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(SetMem(Bytes + 1, 3, 0xEE), Bytes + 1);
  EXPECT_EQ(std::basic_string<UINT8>(Bytes, 6), (std::basic_string<UINT8>{1, 0xEE, 0xEE, 0xEE, 5, 6}));
  EXPECT_EQ(ZeroMem(Bytes, 2), Bytes);
  EXPECT_EQ(std::basic_string<UINT8>(Bytes, 6), (std::basic_string<UINT8>{0, 0, 0xEE, 0xEE, 5, 6}));
}

TEST(MemoryTest, CompareMemOrdersBytesUnsigned) {
  const UINT8 Low[] = {1, 2, 0x01};
  // As a signed byte 0xFF would be -1 and sort below 1.
  const UINT8 High[] = {1, 2, 0xFF};
  EXPECT_EQ(CompareMem(Low, Low + 0, 3), 0);
  EXPECT_LT(CompareMem(Low, High, 3), 0);
  EXPECT_GT(CompareMem(High, Low, 3), 0);
  EXPECT_EQ(CompareMem(Low, High, 2), 0);
  EXPECT_EQ(CompareMem(nullptr, nullptr, 0), 0);
}

TEST(MemoryTest, CompareGuid) {
  const EFI_GUID First = {0x8be4df61, 0x93ca, 0x11d2, {0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c}};
  EFI_GUID Second = First;
  EXPECT_TRUE(CompareGuid(&First, &Second));
  // The last byte differs here and the top bit of the first field below, so a comparison that
  // stops short at either end fails.
  Second.Data4[7] ^= 1;
  EXPECT_FALSE(CompareGuid(&First, &Second));
  Second = First;
  Second.Data1 ^= 0x80000000u;
  EXPECT_FALSE(CompareGuid(&First, &Second));
}

}  // namespace
