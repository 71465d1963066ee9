// The two key prompts.
#include <string>
#include <vector>

#include "tests/ui/ConsoleFixture.h"
#include "ui/KeyPrompts.h"

namespace {

struct Key {
  UINT16 ScanCode;
  CHAR16 Char;
};

constexpr Key kEnter{SCAN_NULL, CHAR_CARRIAGE_RETURN};
constexpr Key kEsc{SCAN_ESC, 0};
constexpr Key kF1{SCAN_F1, 0};
constexpr Key kF6{SCAN_F6, 0};

class KeyPromptsTest : public test::ConsoleMachine {
 protected:
  // Queues the keys ahead of the prompt under test, which then reads them in this order.
  void Press(const std::vector<Key> &Keys) {
    for (const Key &K : Keys) Machine.PressKey(K.ScanCode, K.Char);
  }
};

TEST_F(KeyPromptsTest, YesTakesOneKeyAndAnswersForYInEitherCase) {
  struct Case {
    const char *Label;
    Key Pressed;
    bool Yes;
  };
  const Case Cases[] = {
      {"Y", {0, u'Y'}, true}, {"y", {0, u'y'}, true},   {"n", {0, u'n'}, false},
      {"F1", kF1, false},     {"Enter", kEnter, false}, {"Esc", kEsc, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    // The Y behind the tested key shows how much is read: a prompt that skipped n and read on
    // would answer TRUE and leave 0 keys pending instead of 1.
    Press({C.Pressed, {0, u'Y'}});
    EXPECT_EQ(WaitForYesKey() != FALSE, C.Yes);
    EXPECT_EQ(Machine.PendingKeys(), 1u) << "one key is read";
    // Takes the spare Y, or the next case would be answered by it.
    WaitForYesKey();
  }
}

TEST_F(KeyPromptsTest, RetryWaitsForROrEscAndIgnoresEverythingElse) {
  struct Case {
    const char *Label;
    std::vector<Key> Keys;
    bool Retry;
  };
  const Case Cases[] = {
      {"r", {{0, u'r'}}, true},
      {"R after other keys", {kEnter, kF6, kF1, {0, u'y'}, {0, u'x'}, {0, u'R'}}, true},
      {"Esc after other keys", {kEnter, {0, u'q'}, kEsc}, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    Press(C.Keys);
    // With Esc as the deciding key, a prompt that ignored Esc would go on to this r and answer
    // TRUE.
    Press({{0, u'r'}});
    EXPECT_EQ(WaitForRetryKey() != FALSE, C.Retry);
    EXPECT_EQ(Machine.PendingKeys(), 1u) << "it returns on the deciding key";
    WaitForRetryKey();
  }
}

TEST_F(KeyPromptsTest, BothPromptsWaitUntilAKeyArrives) {
  // The queue is empty for 30 simulated seconds, so an answer that came without waiting would fail
  // the check of the clock below.
  Machine.PressKeyAt(Machine.Now() + sim::Seconds(30), 0, u'y');
  EXPECT_TRUE(WaitForYesKey());
  EXPECT_GE(Machine.Now(), sim::Seconds(30));
  Machine.PressKeyAt(Machine.Now() + sim::Seconds(5), SCAN_ESC, 0);
  EXPECT_FALSE(WaitForRetryKey());
}

}  // namespace
