/*
 * Checks that DetectPriorBoot sets gPriorBootDetected only if the protocol is present, its call
 * succeeds and both returned bytes are non-zero. The fixture sets the flag before each test, so a
 * failure has to clear it actively. Failures log one line with the status, success logs nothing.
 */
#include <string>

#include "app/MachineClassification.h"
#include "base/MachineMode.h"
#include "sim/PriorBoot.h"
#include "tests/app/ClassificationFixture.h"

namespace {

class PriorBootTest : public test::ClassificationTest {
 protected:
  void SetUp() override {
    test::ClassificationTest::SetUp();
    gPriorBootDetected = TRUE;  // so that a failure is seen to clear it
  }
};

TEST_F(PriorBootTest, AbsentProtocolLeavesTheFlagFalse) {
  DetectPriorBoot();
  EXPECT_FALSE(gPriorBootDetected);
  EXPECT_EQ(Log(), "ERROR: PriorBootInterfaceProtocol Not Found Status = 14 \n");
}

TEST_F(PriorBootTest, FailingDetectionLeavesTheFlagFalse) {
  sim::InstallPriorBoot(Machine, 1, 1, EFI_DEVICE_ERROR);
  DetectPriorBoot();
  EXPECT_FALSE(gPriorBootDetected);
  EXPECT_EQ(Log(), "ERROR: GetPriorBootDetect returned Status = 7 \n");
}

TEST_F(PriorBootTest, DetectedWhenBothBytesAreNonZero) {
  struct Case {
    UINT8 Byte0;
    UINT8 Byte1;
    BOOLEAN Detected;
  };
  // {1, 0} and {0, 1} rule out a test of one byte alone, and {0xFF, 0x80} rules out a comparison
  // with 1.
  const Case Cases[] = {{0, 0, FALSE}, {1, 0, FALSE}, {0, 1, FALSE}, {1, 1, TRUE}, {0xFF, 0x80, TRUE}};
  sim::InstallPriorBoot(Machine, 0, 0);
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::to_string(C.Byte0) + "," + std::to_string(C.Byte1));
    sim::InstallPriorBoot(Machine, C.Byte0, C.Byte1);
    // Starting from the opposite value makes a call that leaves the flag untouched fail in every
    // case.
    gPriorBootDetected = !C.Detected;
    DetectPriorBoot();
    EXPECT_EQ(gPriorBootDetected, C.Detected);
  }
  EXPECT_EQ(Log(), "") << "a detection that succeeds logs nothing";
}

}  // namespace
