/*
 * Puts the text of a failure code on a dialog status row and, in the longer form, holds it there
 * before the caller goes on.
 */
#include "app/FailureMessage.h"

#include "base/FailureCodes.h"
#include "net/DhcpPolicy.h"
#include "platform/Firmware.h"
#include "platform/kit/String.h"
#include "ui/Dialog.h"

namespace {

constexpr UINTN kMessagePauseMicroseconds = 1500000;

}  // namespace

VOID DrawFailureMessage(UINT32 FailureCode, CHAR16 *StatusLine) {
  CHAR16 Text[FAILURE_MESSAGE_CHARACTERS] = {};
  GetFailureMessage(FailureCode, Text);
  StrnCpyS(StatusLine, STATUS_LINE_CHARACTERS, Text, STATUS_LINE_CHARACTERS);
  DrawDialogSmallThreeRows(StatusLine, 3);
}

VOID ShowFailureMessage(UINT32 FailureCode, CHAR16 *StatusLine) {
  DrawFailureMessage(FailureCode, StatusLine);
  gBS->Stall(kMessagePauseMicroseconds);
  // After the pause, not before it, or keys typed during it would stay queued for the next menu.
  gST->ConIn->Reset(gST->ConIn, FALSE);
  // The next network operation brings the interface up again.
  gNicConfigured = FALSE;
}
