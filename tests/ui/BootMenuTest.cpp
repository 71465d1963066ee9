// The boot menu on an 80x25 screen with the application's string packages registered.
#include <regex>
#include <string>
#include <vector>

#include "base/MachineMode.h"
#include "base/RunState.h"
#include "platform/kit/Hii.h"
#include "sim/Hii.h"
#include "tests/sim/HiiPackageBytes.h"
#include "tests/ui/ConsoleFixture.h"
#include "ui/StringPackages.h"

namespace {

// Both attributes share the light grey background, so a highlighted label differs from the others
// only in its foreground. Comparing characters can't tell them apart, which is why the tests check
// attributes as well.
constexpr UINT8 kMenuAttribute = EFI_BLUE | EFI_BACKGROUND_LIGHTGRAY;
constexpr UINT8 kHighlightAttribute = EFI_WHITE | EFI_BACKGROUND_LIGHTGRAY;

// The en-US texts.
const std::u16string kTitle = u"Morvex Cloud Services";
const std::u16string kVersion = u"Version 1.8.004AD";
const std::u16string kKeys = u"ENTER to select option. F6 to exit.";
const std::u16string kHelpCustomerKey = u"Please have your customer key ready prior to clicking the link.";
const std::u16string kHelpLicense = u"Read Software License terms and conditions.";
const std::u16string kRecoveryWired = u"Morvex Cloud Rebuild Recovery (Ethernet Only)";
const std::u16string kRecoveryWireless = u"Morvex Cloud Rebuild Recovery (Ethernet or Wireless)";
const std::u16string kLicense = u"License Agreement";
const std::u16string kNotices = u"Other Software Licenses";

// One key press as it is queued on the simulated machine. Arrow and function keys carry a scan
// code and a zero Char; Enter and printable keys carry a zero scan code and a character.
struct Key {
  UINT16 ScanCode;
  CHAR16 Char;
};
constexpr Key kUp{SCAN_UP, 0};
constexpr Key kDown{SCAN_DOWN, 0};
constexpr Key kEnter{SCAN_NULL, CHAR_CARRIAGE_RETURN};
constexpr Key kF6{SCAN_F6, 0};

class BootMenuTest : public test::ConsoleMachine {
 protected:
  // The order counts: the base class attaches the machine first, the HII protocols are installed
  // on it, and only then can the packages be registered. The fatal assertion keeps a test body
  // from running without its texts.
  void SetUp() override {
    ConsoleMachine::SetUp();
    sim::InstallHii(Machine);
    Machine.Attach();  // the HII protocols are looked up again
    gAppImageHandle = Machine.ImageHandle();
    RegisterStringPackages();
    ASSERT_NE(gHiiHandle, nullptr);
  }
  // Undoes SetUp while the machine is still there. The mode flags are globals that outlive the
  // fixture, so they go back to FALSE, or the next test would start with extra entries.
  void TearDown() override {
    RemoveStringPackages();
    SetModes(FALSE, FALSE, FALSE, FALSE);
    gAppImageHandle = NULL;
    ConsoleMachine::TearDown();
  }

  // Each flag brings in one optional entry, so the menu has between three and seven of them. The
  // flags must be set before the menu runs, as it builds its entries when it starts.
  static void SetModes(BOOLEAN WiFi, BOOLEAN Vdi, BOOLEAN PriorBoot, BOOLEAN FwUpdate) {
    MvxDeployWiFiMachineMode = WiFi;
    MvxVDIMachineMode = Vdi;
    gPriorBootDetected = PriorBoot;
    MvxFwUpdateMode = FwUpdate;
  }

  // The keys are queued before the menu starts and are read by it in order. Each list passed here
  // ends with Enter or F6, the two keys that make BootMenuEntry return.
  UINT32 RunMenu(const std::vector<Key> &Keys) {
    for (const Key &K : Keys) Machine.PressKey(K.ScanCode, K.Char);
    return BootMenuEntry();
  }

  // The menu is 70 columns wide from column 5 with the en-US texts.
  std::u16string Span(UINTN Row) { return test::Cells(Screen(), 5, Row, 70); }
  // 68 line characters and the two corners or tees make up the 70 columns that Span reads.
  static std::u16string Border(char16_t Left, char16_t Right) { return Left + std::u16string(68, u'\x2500') + Right; }
  // An inner row with Text from menu column At on.
  static std::u16string Inner(const std::u16string &Text, size_t At) {
    // The text replaces as many blanks as it has characters, so the row stays 70 cells wide.
    // Position 0 and position 69 hold the side borders; a label starts at 1, which is screen
    // column 6.
    std::u16string Row = u"\x2502" + std::u16string(68, u' ') + u"\x2502";
    return Row.replace(At, Text.size(), Text);
  }
  // An odd blank is left over on the right. The title has 21 characters, so it starts at (70 - 21)
  // / 2 = 24 in the menu, which is screen column 5 + 24 = 29.
  static std::u16string Centred(const std::u16string &Text) { return Inner(Text, (70 - Text.size()) / 2); }

  // Label rows as drawn: the highlighted one in white, the others in blue, from column 6.
  void ExpectEntries(UINTN FirstRow, const std::vector<std::u16string> &Labels, size_t Highlighted) {
    // The highlight may cover the label only, not the whole row, so label and remainder are
    // checked apart. "License Agreement" has 17 characters: columns 6 to 22 take the wanted
    // attribute, and the 51 cells from 23 to 73 stay in the menu's.
    for (size_t Index = 0; Index < Labels.size(); Index++) {
      SCOPED_TRACE("entry " + std::to_string(Index));
      UINTN Row = FirstRow + Index;
      EXPECT_EQ(Span(Row), Inner(Labels[Index], 1));
      UINT8 Wanted = Index == Highlighted ? kHighlightAttribute : kMenuAttribute;
      EXPECT_TRUE(test::AllInAttribute(Screen(), 6, Row, Labels[Index].size(), Wanted));
      EXPECT_TRUE(
          test::AllInAttribute(Screen(), 6 + Labels[Index].size(), Row, 68 - Labels[Index].size(), kMenuAttribute));
    }
  }
};

// Three rows for the title block, 13 for entries and blanks, and five from the lower divider to
// the bottom border make 21 rows. Centred on 25 rows, they start at (25 - 21) / 2 = 2.
TEST_F(BootMenuTest, WithNoOptionalModeThreeEntriesInAFrameOfTwentyOneRows) {
  EXPECT_EQ(RunMenu({kEnter}), BOOT_OPTION_RECOVERY_WIRED);

  // Rows 2 to 22: the frame is centred on the screen.
  EXPECT_EQ(Span(2), Border(u'\x250C', u'\x2510'));
  EXPECT_EQ(Span(3), Centred(kTitle));
  // The title shares the highlight's colours although it can't be selected.
  EXPECT_TRUE(test::AllInAttribute(Screen(), 29, 3, kTitle.size(), kHighlightAttribute));
  EXPECT_EQ(Span(4), Border(u'\x251C', u'\x2524'));
  ExpectEntries(5, {kRecoveryWired, kLicense, kNotices}, 0);
  // Ten blank rows separate the last entry from the divider above the footer.
  for (UINTN Row = 8; Row <= 17; Row++) EXPECT_EQ(Span(Row), Inner(u"", 1)) << "row " << Row;
  EXPECT_EQ(Span(18), Border(u'\x251C', u'\x2524'));
  EXPECT_EQ(Span(19), Centred(kVersion));
  EXPECT_EQ(Span(20), Centred(kKeys));
  EXPECT_EQ(Span(21), Centred(kHelpCustomerKey));
  EXPECT_EQ(Span(22), Border(u'\x2514', u'\x2518'));

  // Columns 5 and 74 are the frame's outermost cells, as 5 + 70 - 1 = 74. Their neighbours 4 and
  // 75 must stay blank, so a frame one column too wide or shifted sideways is noticed.
  for (UINTN Row = 2; Row <= 22; Row++) {
    EXPECT_EQ(Screen().At(5, Row).Attribute, kMenuAttribute) << "row " << Row;
    EXPECT_EQ(Screen().At(74, Row).Attribute, kMenuAttribute) << "row " << Row;
    EXPECT_EQ(Screen().At(4, Row).Char, u' ');
    EXPECT_EQ(Screen().At(75, Row).Char, u' ');
  }
  EXPECT_EQ(Screen().RowAscii(1), std::string(80, ' '));
  EXPECT_EQ(Screen().RowAscii(23), std::string(80, ' '));
  EXPECT_EQ(Screen().Attribute(), EFI_LIGHTGRAY) << "the attribute is put back";
  EXPECT_FALSE(Screen().CursorVisible());
}

// Four more entries than in the smallest menu add four rows: 21 + 4 = 25, the full height of the
// screen, so the frame starts at row 0 and its bottom border lands on row 24.
TEST_F(BootMenuTest, WithEveryModeSevenEntriesFillTheScreenFromRowZero) {
  SetModes(TRUE, TRUE, TRUE, TRUE);
  EXPECT_EQ(RunMenu({kEnter}), BOOT_OPTION_RECOVERY_WIRELESS);

  EXPECT_EQ(Span(0), Border(u'\x250C', u'\x2510'));
  EXPECT_EQ(Span(1), Centred(kTitle));
  ExpectEntries(3,
                {kRecoveryWireless, kRecoveryWired, u"Windows VDI Boot Service", u"Morvex Service",
                 u"BIOS/Firmware Update Service", kLicense, kNotices},
                0);
  // The entries take rows 3 to 9, and the blank rows run from here to the divider on row 20.
  EXPECT_EQ(Span(10), Inner(u"", 1));
  EXPECT_EQ(Span(20), Border(u'\x251C', u'\x2524'));
  EXPECT_EQ(Span(23), Centred(kHelpCustomerKey));
  EXPECT_EQ(Span(24), Border(u'\x2514', u'\x2518'));
}

// The answer belongs to the entry, not to its position: two Downs reach the notices among three
// entries, but the VDI service among seven. With only the firmware update added there are four
// entries, and three Ups from the first go 3, 2, 1, which is that entry. In the last case a line
// feed is among the ignored keys, as only a carriage return counts as Enter.
TEST_F(BootMenuTest, EnterAnswersTheOptionOfTheHighlightedEntry) {
  struct Case {
    const char *Label;
    BOOLEAN WiFi, Vdi, PriorBoot, FwUpdate;
    std::vector<Key> Keys;
    UINT32 Option;
  };
  const Case Cases[] = {
      {"first", FALSE, FALSE, FALSE, FALSE, {kEnter}, BOOT_OPTION_RECOVERY_WIRED},
      {"licence", FALSE, FALSE, FALSE, FALSE, {kDown, kEnter}, BOOT_OPTION_LICENSE},
      {"notices", FALSE, FALSE, FALSE, FALSE, {kDown, kDown, kEnter}, BOOT_OPTION_NOTICES},
      {"VDI", TRUE, TRUE, TRUE, TRUE, {kDown, kDown, kEnter}, BOOT_OPTION_VDI},
      {"service", TRUE, TRUE, TRUE, TRUE, {kDown, kDown, kDown, kEnter}, BOOT_OPTION_FIELD_SERVICE},
      {"firmware update", TRUE, TRUE, TRUE, TRUE, {kUp, kUp, kUp, kEnter}, BOOT_OPTION_FIRMWARE_UPDATE},
      {"service alone", FALSE, FALSE, TRUE, FALSE, {kDown, kEnter}, BOOT_OPTION_FIELD_SERVICE},
      {"firmware update alone", FALSE, FALSE, FALSE, TRUE, {kUp, kUp, kUp, kEnter}, BOOT_OPTION_FIRMWARE_UPDATE},
      {"ignored keys", FALSE, FALSE, FALSE, FALSE,
       {{SCAN_ESC, 0}, {SCAN_F1, 0}, {SCAN_RIGHT, 0}, {0, u'a'}, {0, u'Z'}, {0, u' '}, {0, u'\n'}, kEnter},
       BOOT_OPTION_RECOVERY_WIRED},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    SetModes(C.WiFi, C.Vdi, C.PriorBoot, C.FwUpdate);
    // BootMenuEntry removes the packages before it returns, so each round after the first has to
    // register them again.
    RegisterStringPackages();
    EXPECT_EQ(RunMenu(C.Keys), C.Option);
    // The menu must have read up to the last key; one left over would also be taken by the next
    // round.
    EXPECT_EQ(Machine.PendingKeys(), 0u);
  }
}

// With three entries, "round and back" goes 1, 2, 0, 1 and then up to 0. The licence and the
// notices share one help text, so the label rows are needed to tell these two apart.
TEST_F(BootMenuTest, UpAndDownWrapAroundAndTheHelpRowFollows) {
  struct Case {
    const char *Label;
    std::vector<Key> Keys;
    size_t Highlighted;
    const std::u16string &Help;
    UINT32 Option;
  };
  const Case Cases[] = {
      {"up on the first", {kUp, kEnter}, 2, kHelpLicense, BOOT_OPTION_NOTICES},
      {"down on the last", {kUp, kDown, kEnter}, 0, kHelpCustomerKey, BOOT_OPTION_RECOVERY_WIRED},
      {"down to the licence", {kDown, kEnter}, 1, kHelpLicense, BOOT_OPTION_LICENSE},
      {"round and back", {kDown, kDown, kDown, kDown, kUp, kEnter}, 0, kHelpCustomerKey, BOOT_OPTION_RECOVERY_WIRED},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    RegisterStringPackages();
    EXPECT_EQ(RunMenu(C.Keys), C.Option);
    ExpectEntries(5, {kRecoveryWired, kLicense, kNotices}, C.Highlighted);
    // The customer key help has 63 characters and the licence help 43. Centred on the same row,
    // the longer one would stick out by ten cells at either end if it weren't blanked first.
    EXPECT_EQ(Span(21), Centred(C.Help)) << "a longer help before it is blanked out";
    EXPECT_EQ(Screen().Attribute(), EFI_LIGHTGRAY);
  }
}

TEST_F(BootMenuTest, F6ClearsTheScreenAndAnswersExit) {
  // Taken beforehand, so that only the clears made by the menu itself are counted.
  size_t Clears = Screen().ClearScreenCalls();
  EXPECT_EQ(RunMenu({kDown, kF6}), BOOT_OPTION_EXIT);
  EXPECT_EQ(Screen().ClearScreenCalls(), Clears + 2) << "the menu's own clear, then F6's";
  // A blank screen reads as 24 line feeds, one between each two of its 25 rows.
  EXPECT_EQ(Screen().Text(), std::string(24, '\n'));
}

// Goes through the menu's steps by hand, in the order they depend on: data, screen layout,
// drawing, selection. Valid indices are 0 to EntryCount - 1, so EntryCount itself is the first one
// out of range.
TEST_F(BootMenuTest, SelectingPastTheLastEntryChangesNothing) {
  BOOT_MENU_DATA Data = {};
  ASSERT_EQ(InitializeBootMenuData(&Data), EFI_SUCCESS);
  InitializeBootMenuScreen(&Data);
  DrawBootPopupMenu(&Data);
  // Moves away from the initial entry, so that a wrong reset to entry 0 would show up too.
  BootMenuSelectItem(1, &Data);
  test::Snapshot Before = test::TakeSnapshot(Screen());

  BootMenuSelectItem(Data.EntryCount, &Data);

  test::Snapshot After = test::TakeSnapshot(Screen());
  for (size_t Index = 0; Index < After.Cells.size(); Index++) {
    ASSERT_TRUE(test::SameCell(After.Cells[Index], Before.Cells[Index])) << "cell " << Index;
  }
  EXPECT_EQ(Data.Selected, 1u);
  EXPECT_EQ(Data.FooterIds[2], STR_HELP_LICENSE);
  FreeBootMenuData(&Data);
}

TEST_F(BootMenuTest, EverythingItBuiltIsTracedAndFreedAndThePackagesRemoved) {
  // The count of live allocations is taken without packages, because the menu is expected to
  // remove them itself.
  RemoveStringPackages();
  size_t Live = Machine.Memory().Live().size();
  RegisterStringPackages();
  EXPECT_EQ(RunMenu({kDown, kEnter}), BOOT_OPTION_LICENSE);
  EXPECT_EQ(gHiiHandle, nullptr);
  CleanUpDialogSmall();  // the menu leaves the dialog to the operation
  EXPECT_EQ(Machine.Memory().Live().size(), Live);

  // The local variable hides the method of the same name, hence this->.
  std::string Log = this->Log();
  // Lines joined in one pattern must follow each other directly in the log. Separate patterns are
  // searched on their own, so their order among each other isn't checked.
  for (const char *Line : {
           "Allocate: InitializeBootMenuData\\(\\) BootMenuData->PtrTokens [0-9a-f]+\n"
           "Allocate: InitializeBootMenuData\\(\\) BootMenuData->PtrHelpTokens [0-9a-f]+\n"
           "Allocate: InitializeBootMenuData\\(\\) BootMenuData->PtrBootOptions [0-9a-f]+\n",
           "DEBUG: InitializeBootMenuScreen\\(\\): CurrentScreenColumn\\[80\\] CurrentScreenRow\\[25\\] "
           "FreeSpaceRows\\[14\\] MaxPrintRows\\[19\\] UnSelectableItmes\\[8\\]\n",
           "Allocate: PopupDialogSmallOneRow\\(\\) PopupDialogSmallThreeRows [0-9a-f]+\n",
           "Allocate: DrawBootPopupMenu\\(\\) String [0-9a-f]+\n",
           "Allocate: RedrawHelpString\\(\\) String [0-9a-f]+\nFree: RedrawHelpString\\(\\) String [0-9a-f]+\n",
           "Free: BootMenuSelectItem\\(\\) String [0-9a-f]+\n",
           "DEBUG: ExitMenu = TRUE\n"
           "Free: BootMenuEntry\\(\\) BootMenuData.PtrTokens [0-9a-f]+\n"
           "Free: BootMenuEntry\\(\\) BootMenuData.PtrHelpTokens [0-9a-f]+\n"
           "Free: BootMenuEntry\\(\\) BootMenuData.PtrBootOptions [0-9a-f]+\n",
       }) {
    EXPECT_TRUE(std::regex_search(Log, std::regex(Line))) << Line;
  }
  // Each text fetched for drawing is freed once, by the function that drew it.
  std::regex Freed("Free: (GetLineWidth|DrawBootPopupMenu|BootMenuSelectItem|RedrawHelpString)\\(\\) String ");
  size_t Frees = std::distance(std::sregex_iterator(Log.begin(), Log.end(), Freed), std::sregex_iterator());
  // The frame's size: the widths of the title, 3 labels, 3 footers and 3 helps. The drawing:
  // the frame's blank, the title's width and text, 3 labels, 3 footers' widths and texts, the
  // highlight. After Down: 2 labels, the footer's blank, 3 footers' widths and texts.
  EXPECT_EQ(Frees, 10u + (1u + 2u + 3u + 6u + 1u) + (2u + 1u + 6u));
}

// The menu's first three allocations are its arrays. When the third fails, the two already made
// must be freed; in each case the menu ends without reading a key or creating the dialog, and
// still removes the packages.
TEST_F(BootMenuTest, WithoutItsArraysTheMenuAnswersExitAndLeaksNothing) {
  gDebugMode = FALSE;  // the log's allocations would be counted too
  for (uint64_t Failing = 1; Failing <= 3; Failing++) {
    SCOPED_TRACE("array " + std::to_string(Failing));
    RemoveStringPackages();
    size_t Live = Machine.Memory().Live().size();
    RegisterStringPackages();
    // Set right before the menu starts, since registering the packages may allocate as well and
    // would shift the count.
    Machine.Memory().FailNthAllocation(Failing);
    EXPECT_EQ(BootMenuEntry(), BOOT_OPTION_EXIT);
    EXPECT_EQ(PopupDialogSmallThreeRows, nullptr);
    EXPECT_EQ(gHiiHandle, nullptr);
    EXPECT_EQ(Machine.Memory().Live().size(), Live);
  }
}

// Key handling and frame height depend on the entries, not on their texts, so Down and Enter still
// reach the licence and the frame still starts at row 2.
TEST_F(BootMenuTest, WithoutItsTextsTheMenuStillAnswers) {
  RemoveStringPackages();
  EXPECT_EQ(RunMenu({kDown, kEnter}), BOOT_OPTION_LICENSE);
  // Every width is 0: a frame of 8 columns, centred.
  EXPECT_EQ(test::Cells(Screen(), 36, 2, 8), u"\x250C" + std::u16string(6, u'\x2500') + u"\x2510");
  // Row 6 belongs to the highlighted licence entry, which is blank without its text.
  EXPECT_EQ(test::Cells(Screen(), 36, 6, 8), u"\x2502" + std::u16string(6, u' ') + u"\x2502");
}

// 0xFFF1 makes the characters after it count twice and 0xFFF0 ends that, so the second text is 2 +
// 4 + 1 = 7 wide. Its literal is split after the escape because a hex escape takes in each hex
// digit that follows, and "cd" would become part of it.
TEST_F(BootMenuTest, TheWidthCountsWideCharactersTwiceAndTheControlCharactersNotAtAll) {
  RemoveStringPackages();
  // Texts of the test's own, with the width control characters.
  std::vector<std::u16string> Texts = {u"Test", u"ab\xFFF1" u"cd\xFFF0" u"e", u"\xFFF1\xFFF0", u""};
  hii_test::Bytes Block = hii_test::PackageBlock(hii_test::TextPackage("en-US", Texts));
  // GetLineWidth takes no handle, so the test's list has to be put into gHiiHandle to be found.
  // NULL ends the variable list of packages.
  gHiiHandle = HiiAddPackages(&hii_test::kListGuid, Machine.ImageHandle(), Block.data(), NULL);
  ASSERT_NE(gHiiHandle, nullptr);
  EXPECT_EQ(GetLineWidth(1), 4u);
  EXPECT_EQ(GetLineWidth(2), 2u + 4u + 1u);
  EXPECT_EQ(GetLineWidth(3), 0u);
  EXPECT_EQ(GetLineWidth(4), 0u);
  EXPECT_EQ(GetLineWidth(99), 0u) << "no such string";
}

}  // namespace
