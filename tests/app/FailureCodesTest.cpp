// The failure codes' messages, and how the main flow shows one.
#include <string>

#include "base/FailureCodes.h"
#include "app/FailureMessage.h"
#include "net/DhcpPolicy.h"
#include "tests/ui/ConsoleFixture.h"

namespace {

// Filling the buffer with '#' first means that only a terminator written by GetFailureMessage can
// end the returned string. Characters the call leaves unwritten before that point show up in the
// comparison.
std::u16string MessageOf(UINT32 Code) {
  CHAR16 Buffer[FAILURE_MESSAGE_CHARACTERS];
  for (CHAR16 &Char : Buffer) Char = u'#';
  GetFailureMessage(Code, Buffer);
  return Buffer;
}

TEST(FailureCodes, EveryCodeHasItsMessage) {
  struct Case {
    UINT32 Code;
    const char16_t *Message;
  };
  // Codes may share a text: the host-not-found code reads as a failed download, and the range
  // error as a plain HTTP error. The last three values are bare numbers that must get the fallback
  // text, two of them with the top bit set.
  const Case Cases[] = {
      {NETWORK_GENERIC_ERROR, u"Generic Error."},
      {NETWORK_DOWNLOAD_ERROR, u"Download Failed."},
      {NETWORK_DEVICE_NOT_FOUND_ERROR, u"Network Devices Not Found."},
      {NETWORK_HOST_NOT_FOUND_ERROR, u"Download Failed."},
      {NETWORK_TIMEOUT_ERROR, u"Network Timeout Error."},
      {NETWORK_DRIVER_ERROR, u"Network Driver Error."},
      {NETWORK_HTTP_ERROR, u"Http Error."},
      {NETWORK_HTTP_RANGE_ERROR, u"Http Error."},
      {NETWORK_REQUEST_TIMEOUT_ERROR, u"Unknown Error."},
      {NETWORK_USER_CANCELED_ERROR, u"User canceled."},
      {NETWORK_UNKNOWN_ERROR, u"Unknown Error."},
      {11, u"Unknown Error."},
      {0x80000000u, u"Unknown Error."},
      {0xFFFFFFFFu, u"Unknown Error."},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(MessageOf(C.Code), C.Message) << "code " << C.Code;
  }
}

class FailureMessageTest : public test::ConsoleMachine {
 protected:
  CHAR16 StatusLine[STATUS_LINE_CHARACTERS] = {};
};

TEST_F(FailureMessageTest, StaysOnRowThreeForOneAndAHalfSecondsAndDropsTheKeysTypedMeanwhile) {
  PopupDialogSmallOneRow();
  DrawDialogFrameThree();
  // Taken after the dialog is drawn, so the times below measure ShowFailureMessage alone.
  uint64_t Start = Machine.Now();
  // 700 ms falls inside the pause of 1500 ms, so the reset at its end drops this key. The key at 5
  // s has not arrived by then and is the one still pending.
  Machine.PressKeyAt(Start + sim::Milliseconds(700), 0, u'x');
  Machine.PressKeyAt(Start + sim::Seconds(5), 0, u'k');

  // Set beforehand so that the clearing is visible.
  gNicConfigured = TRUE;
  ShowFailureMessage(NETWORK_DEVICE_NOT_FOUND_ERROR, StatusLine);

  EXPECT_FALSE(gNicConfigured) << "the next network operation brings the interface up again";
  // The 66 columns are one frame character, 19 blanks, the 26 characters of the message, 19 blanks
  // and the other frame character. RowAscii gives the frame as '?'.
  EXPECT_EQ(Screen().RowAscii(13).substr(7, 66),
            "?" + std::string(19, ' ') + "Network Devices Not Found." + std::string(19, ' ') + "?");
  EXPECT_GE(Machine.Now() - Start, sim::Milliseconds(1500));
  EXPECT_LT(Machine.Now() - Start, sim::Milliseconds(1600));
  EXPECT_EQ(Machine.InputResets(), 1u);
  EXPECT_EQ(Machine.PendingKeys(), 1u) << "only the key that comes after the pause is left";
  EXPECT_EQ(StatusLine[0], 0);
}

TEST_F(FailureMessageTest, WithoutADialogNothingIsDrawnButThePauseAndTheResetStay) {
  std::string Before = Screen().Text();
  uint64_t Start = Machine.Now();
  // A non-empty line shows that it is cleared even when no dialog is open.
  StatusLine[0] = u'x';
  ShowFailureMessage(NETWORK_UNKNOWN_ERROR, StatusLine);
  EXPECT_EQ(Screen().Text(), Before);
  EXPECT_EQ(StatusLine[0], 0);
  EXPECT_GE(Machine.Now() - Start, sim::Milliseconds(1500));
  EXPECT_EQ(Machine.InputResets(), 1u);
}

TEST_F(FailureMessageTest, DrawingAloneDoesNotPause) {
  PopupDialogSmallOneRow();
  uint64_t Start = Machine.Now();
  DrawFailureMessage(NETWORK_USER_CANCELED_ERROR, StatusLine);
  EXPECT_NE(Screen().RowAscii(13).find("User canceled."), std::string::npos);
  EXPECT_EQ(Machine.Now(), Start);
  EXPECT_EQ(Machine.InputResets(), 0u);
}

}  // namespace
