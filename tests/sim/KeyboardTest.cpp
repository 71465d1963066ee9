/*
 * Drives the simulated keyboard through the UEFI text input protocol. Keys are queued on the
 * machine M, at once or for a later time, then taken out with ReadKeyStroke or noticed through the
 * WaitForKey event. Time is virtual: it moves on when a test waits, stalls or keeps polling, so
 * timed keys need no real delay. The tests share no keys, as gtest builds a new fixture, and so a
 * new machine, for each one.
 */
#include <gtest/gtest.h>

#include "MachineFixture.h"

namespace {

using sim::Seconds;

class KeyboardTest : public AttachedMachine {
 protected:
  EFI_STATUS Read(EFI_INPUT_KEY *Key) { return In->ReadKeyStroke(In, Key); }

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = St->ConIn;
};

TEST_F(KeyboardTest, KeysComeInTheOrderTheyWerePressed) {
  M.PressKey(SCAN_UP);
  // The line feed typed here is read back below as a carriage return.
  M.TypeText(u"a\n");
  EXPECT_EQ(M.PendingKeys(), 3u);
  EFI_INPUT_KEY Key{};
  ASSERT_EQ(Read(&Key), EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_UP);
  EXPECT_EQ(Key.UnicodeChar, 0);
  ASSERT_EQ(Read(&Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'a');
  ASSERT_EQ(Read(&Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(Read(&Key), EFI_NOT_READY);
  EXPECT_EQ(Read(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(KeyboardTest, WaitForKeyIsSignalledWhileAKeyIsAvailable) {
  EXPECT_EQ(Bs->CheckEvent(In->WaitForKey), EFI_NOT_READY);
  M.PressKey(SCAN_NULL, u'x');
  EXPECT_EQ(Bs->CheckEvent(In->WaitForKey), EFI_SUCCESS);
  // Checking does not use the signal up as it would for an ordinary event; it lasts until the key
  // is read.
  EXPECT_EQ(Bs->CheckEvent(In->WaitForKey), EFI_SUCCESS);
  EFI_INPUT_KEY Key{};
  Read(&Key);
  EXPECT_EQ(Bs->CheckEvent(In->WaitForKey), EFI_NOT_READY);
}

TEST_F(KeyboardTest, ATimedKeyBecomesAvailableAtItsTime) {
  // Queued later key first, to show that the time decides the order and not the call.
  M.PressKeyAt(Seconds(5), SCAN_NULL, u'b');
  M.PressKeyAt(Seconds(2), SCAN_NULL, u'a');
  EFI_INPUT_KEY Key{};
  EXPECT_EQ(Read(&Key), EFI_NOT_READY);
  UINTN Index = 9;
  ASSERT_EQ(Bs->WaitForEvent(1, &In->WaitForKey, &Index), EFI_SUCCESS);
  EXPECT_EQ(M.Now(), Seconds(2));
  ASSERT_EQ(Read(&Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'a');
  // A loop that only polls waits for the next key as well.
  while (Read(&Key) == EFI_NOT_READY) {
  }
  EXPECT_EQ(Key.UnicodeChar, u'b');
  EXPECT_EQ(M.Now(), Seconds(5));
}

TEST_F(KeyboardTest, ResetDropsTheKeysThatAreAvailableOnly) {
  M.TypeText(u"xy");
  M.PressKeyAt(Seconds(1), SCAN_ESC);
  ASSERT_EQ(In->Reset(In, FALSE), EFI_SUCCESS);
  EXPECT_EQ(M.InputResets(), 1u);
  EXPECT_EQ(M.PendingKeys(), 1u);
  EFI_INPUT_KEY Key{};
  EXPECT_EQ(Read(&Key), EFI_NOT_READY);
  // Stall counts microseconds, so this is the one second after which the escape key is due.
  Bs->Stall(1000 * 1000);
  ASSERT_EQ(Read(&Key), EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_ESC);
}

TEST_F(KeyboardTest, PollingForAKeyThatNeverComesIsStuck) {
  EFI_INPUT_KEY Key{};
  // No key is scheduled, so this loop could never end; the simulator throws out of it instead of
  // hanging the test run.
  EXPECT_THROW(
      {
        while (Read(&Key) == EFI_NOT_READY) {
        }
      },
      sim::Stuck);
}

}  // namespace
