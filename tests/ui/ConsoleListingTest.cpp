// The debug listing of the text and graphics modes.
#include <regex>

#include "sim/GraphicsOutput.h"
#include "tests/ui/ConsoleFixture.h"
#include "ui/ConsoleListing.h"

namespace {

class ConsoleListingTest : public test::ConsoleMachine {
 protected:
  // Replaces the base class's single mode with three, of which mode 1 is current and mode 2 can't
  // be queried, so the listing meets both a current mode other than 0 and a failure.
  void SetUp() override {
    ConsoleMachine::SetUp();
    Screen().SetModes({{80, 25}, {80, 50}, {100, 31}}, 1);
    Screen().FailQueryMode(2, EFI_UNSUPPORTED);
  }
};

TEST_F(ConsoleListingTest, ListsEveryTextAndGraphicsModeAndFreesEachInfo) {
  auto Graphics = sim::AddGraphicsOutput(Machine, {{1024, 768}, {800, 600}, {1920, 1080}}, 2);
  Graphics->FailQueryMode(1, EFI_DEVICE_ERROR);
  size_t LiveBefore = Machine.Memory().Live().size();
  std::string ScreenBefore = Screen().Text();

  EXPECT_EQ(ListConsoleModes(), EFI_SUCCESS);

  std::vector<std::string> Log = LogLines();
  // One line for the current text mode and three for the text modes, then one for the current
  // graphics mode and two for each graphics mode that answers: 4 + 1 + 2 * 2 = 9.
  ASSERT_EQ(Log.size(), 9u);
  EXPECT_EQ(Log[0], "DEBUG: Current Console Mode: 1");
  EXPECT_EQ(Log[1], "DEBUG: QueryMode Success: Mode: 0, Row: 25, Col: 80");
  EXPECT_EQ(Log[2], "DEBUG: QueryMode Success: Mode: 1, Row: 50, Col: 80");
  EXPECT_EQ(Log[3], "DEBUG: QueryMode Failed: Mode: 2, Row: 0, Col: 0");
  EXPECT_EQ(Log[4], "DEBUG: Current Graphics Mode: 2");
  EXPECT_EQ(Log[5], "DEBUG: Mode[0] HorizontalResolution[1024] VerticalResolution[768]");
  EXPECT_TRUE(std::regex_match(Log[6], std::regex("Free: GetGraphicsMode\\(\\) Info [0-9a-f]+"))) << Log[6];
  EXPECT_EQ(Log[7], "DEBUG: Mode[2] HorizontalResolution[1920] VerticalResolution[1080]");
  EXPECT_TRUE(std::regex_match(Log[8], std::regex("Free: GetGraphicsMode\\(\\) Info [0-9a-f]+")));
  // The failing graphics mode 1 leaves no line and has no Info to free, but the loop goes on to
  // mode 2.
  EXPECT_EQ(Graphics->QueryModeCalls(), 3u);

  EXPECT_EQ(Machine.Memory().Live().size(), LiveBefore) << "every Info is freed";
  EXPECT_EQ(Screen().Text(), ScreenBefore);
  EXPECT_TRUE(Screen().SetModeHistory().empty());
  EXPECT_EQ(Screen().Mode(), 1);
}

// The four text mode lines still come first. The logged 14 is EFI_NOT_FOUND without its error bit.
TEST_F(ConsoleListingTest, WithoutGraphicsOutputTheListingEndsWithOneErrorLine) {
  EXPECT_EQ(ListConsoleModes(), EFI_NOT_FOUND);
  std::vector<std::string> Log = LogLines();
  ASSERT_EQ(Log.size(), 5u);
  EXPECT_EQ(Log.back(), "ERROR: GetGraphicsMode(): LocateProtocol failed: 14");
}

}  // namespace
