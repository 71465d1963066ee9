/*
 * Runs the pager against keys scheduled on the simulated clock, then checks prompts, screen clears
 * and leftover keys. The keys and the callbacks that note the prompts must be scheduled first,
 * because the pager call returns only after a key has ended the document. Noted keeps the bottom
 * rows of pages that later pages have overwritten; for the first document shown, entry 0 is page
 * 1. A key beyond those the pager needs stays pending and shows that it stopped in time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/PagerFixture.h"
#include "ui/Documents.h"
#include "ui/Pager.h"

namespace {

using test::PromptOf;
using test::ScreenRow;

struct Key {
  UINT16 ScanCode;
  CHAR16 Char;
  const char *Name;
};

const Key kYes = {0, u'Y', "Y"};
const Key kLowerYes = {0, u'y', "y"};

class PagerTest : public test::PagerMachine {
 protected:
  // Presses the keys one second apart; half a second before each, notes the two bottom rows,
  // the prompt that the key answers.
  void PressKeysNotingPrompts(const std::vector<Key> &Keys) {
    for (size_t Index = 0; Index < Keys.size(); Index++) {
      // Key 2 comes at 3 s and its note at 2.5 s: the page brought up by the key at 2 s has half a
      // second to be drawn before its prompt is copied.
      uint64_t Time = sim::Seconds(Index + 1);
      M.At(Time - sim::Milliseconds(500), [this] { Noted.push_back({Screen.RowAscii(23), Screen.RowAscii(24)}); });
      M.PressKeyAt(Time, Keys[Index].ScanCode, Keys[Index].Char);
    }
  }

  void ExpectNotedPrompt(size_t Number, size_t Count) {
    SCOPED_TRACE("page " + std::to_string(Number));
    ASSERT_GE(Noted.size(), Number);
    EXPECT_EQ(Noted[Number - 1].Question, ScreenRow(PromptOf(Number, Count).Question));
    EXPECT_EQ(Noted[Number - 1].Keys, ScreenRow(PromptOf(Number, Count).Keys));
  }

  std::vector<test::PagePrompt> Noted;
};

TEST_F(PagerTest, YesOnEveryPageShowsAllTenPagesAndAnyKeyAfterTheLastReturns) {
  std::vector<Key> Keys(9, kLowerYes);
  Keys.push_back(kYes);  // answers page 10
  Keys.push_back(kYes);  // left for the menu
  PressKeysNotingPrompts(Keys);
  size_t ClearsBefore = Screen.ClearScreenCalls();

  ShowPagedDocument(gLicenseAgreementPages, 10);

  // The eleventh key is due at 11 s with its note at 10.5 s, after the pager has returned at 10 s,
  // so neither takes part.
  EXPECT_EQ(Noted.size(), 10u);
  for (size_t Number = 1; Number <= 10; Number++) {
    ExpectNotedPrompt(Number, 10);
  }
  EXPECT_EQ(Screen.ClearScreenCalls() - ClearsBefore, 10u);
  EXPECT_EQ(M.PendingKeys(), 1u);
}

class LeavingKeyTest : public PagerTest, public ::testing::WithParamInterface<Key> {};

TEST_P(LeavingKeyTest, OnPageThreeReturnsWithoutShowingPageFour) {
  // The trailing Y would answer page 4 if the key under test were taken as a yes; it has to stay
  // pending.
  PressKeysNotingPrompts({kYes, kLowerYes, GetParam(), kYes});
  size_t ClearsBefore = Screen.ClearScreenCalls();

  ShowPagedDocument(gLicenseAgreementPages, 10);

  EXPECT_EQ(Noted.size(), 3u);
  ExpectNotedPrompt(3, 10);
  EXPECT_EQ(Screen.RowAscii(23), ScreenRow(PromptOf(3, 10).Question));
  EXPECT_EQ(Screen.ClearScreenCalls() - ClearsBefore, 3u);
  EXPECT_EQ(M.PendingKeys(), 1u);
  // Each page went out whole, and only the three pages shown.
  std::u16string Shown;
  for (size_t Index = 0; Index < 3; Index++) {
    Shown += gLicenseAgreementPages[Index];
  }
  EXPECT_TRUE(M.ConsoleTranscript() == Shown);
}

INSTANTIATE_TEST_SUITE_P(Keys, LeavingKeyTest,
                         ::testing::Values(Key{SCAN_ESC, 0, "Esc"}, Key{0, CHAR_CARRIAGE_RETURN, "Enter"},
                                           Key{0, u'N', "N"}, Key{0, u'n', "n"}, Key{SCAN_F1, 0, "F1"}),
                         [](const ::testing::TestParamInfo<Key> &Info) { return std::string(Info.param.Name); });

TEST_F(PagerTest, EveryDocumentStartsAtItsFirstPage) {
  // The licence agreement left on page 5, then the notices, then the licence agreement again.
  PressKeysNotingPrompts({kYes, kYes, kYes, kYes, {SCAN_ESC, 0, "Esc"}, {0, u'n', "n"}, {0, u'n', "n"}});

  ShowPagedDocument(gLicenseAgreementPages, 10);
  ShowPagedDocument(gOpenSourceNoticesPages, 13);
  ShowPagedDocument(gLicenseAgreementPages, 10);

  // Keys 1 to 5 answer the first document, key 6 the notices and key 7 the second reading, so
  // entries 5 and 6 are first pages.
  ASSERT_EQ(Noted.size(), 7u);
  ExpectNotedPrompt(5, 10);
  EXPECT_EQ(Noted[5].Question, ScreenRow(PromptOf(1, 13).Question));
  EXPECT_EQ(Noted[6].Question, ScreenRow(PromptOf(1, 10).Question));
}

TEST_F(PagerTest, DrawsInTheAttributeThatIsCurrent) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = M.SystemTable()->ConOut;
  const UINT8 Attribute = EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE);
  ConOut->SetAttribute(ConOut, Attribute);

  ShowAlone(gOpenSourceNoticesPages[0]);

  EXPECT_EQ(Screen.Attribute(), Attribute);
  EXPECT_EQ(Screen.At(0, 0).Attribute, Attribute);
  EXPECT_EQ(Screen.At(0, 23).Attribute, Attribute);
  // The last cell of the screen lies beyond the prompt's text, so this checks the blank background
  // too.
  EXPECT_EQ(Screen.At(79, 24).Attribute, Attribute);
}

}  // namespace
