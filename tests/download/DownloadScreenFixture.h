// A machine attached to the application code with the status dialog on an 80x25 screen, as a
// download finds it, and the text of a dialog row.
#pragma once

#include <string>

#include "download/ProgressBar.h"
#include "tests/ui/ConsoleFixture.h"

namespace test {

class DownloadScreen : public ConsoleMachine {
 protected:
  void SetUp() override {
    ConsoleMachine::SetUp();
    PopupDialogSmallOneRow();
    DrawDialogFrameThree();
  }
  void TearDown() override {
    CleanUpProgressBar();
    ConsoleMachine::TearDown();
  }

  // Status row 1 to 3 inside the frame, without the blanks that centre it.
  std::u16string DialogRow(UINTN Row) {
    const POPUP_DIALOG_SMALL *Dialog = PopupDialogSmallThreeRows;
    std::u16string Text = Cells(Screen(), Dialog->TextColumn, Dialog->TextRow + Row - 1, Dialog->Width - 2);
    size_t First = Text.find_first_not_of(u' ');
    if (First == std::u16string::npos) return u"";
    return Text.substr(First, Text.find_last_not_of(u' ') - First + 1);
  }
};

}  // namespace test
