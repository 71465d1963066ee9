// The menu's download-and-run options on the booted application when the network cannot be
// brought up: the failure message and the way back to the menu, or the restart after the
// field-service option.
#include "tests/boot/ApplicationMenuFixture.h"

namespace {

// Adds no network card to the fixture, so each download option fails at the discovery.
class ApplicationMenuTest : public test::ApplicationMenu {};

TEST_F(ApplicationMenuTest, AFailedOptionShowsItsMessageDropsTheKeysTypedAndReturnsToTheMenu) {
  // Both entries run on one machine without a restart, so the second pass also shows that the
  // first failure left the menu usable.
  for (test::MenuEntry Entry : {test::kEntryVdi, test::kEntryFirmwareUpdate}) {
    SCOPED_TRACE(Entry);
    // Only the first pass boots. On the second the menu already waits with no key queued, and
    // Resume comes back in the same state.
    sim::Outcome Outcome = Entry == test::kEntryVdi ? Machine.Boot() : Machine.Resume();
    ASSERT_EQ(Outcome, sim::Outcome::WaitingForKey) << Machine.StuckReason();
    size_t Shown = Machine.ConsoleTranscript().size();
    size_t Resets = Machine.InputResets();
    Choose(Entry);
    Machine.PressKey(SCAN_NULL, u'q');  // typed while the message is up

    // The outcome is not lost: ExpectFreshMenu checks it through LastOutcome, and that no key is
    // pending, so the q must have been dropped.
    Machine.Resume();

    // No NIC: the discovery fails, which is a generic error.
    EXPECT_EQ(Written(u"Network device not found. Please check your PC setting", Shown), 1u);
    EXPECT_EQ(Written(u"Generic Error.", Shown), 1u);
    EXPECT_EQ(Machine.InputResets(), Resets + 1);
    ExpectFreshMenu();
  }
  // The logged number is the entry's position counted from 0, the same as its MenuEntry value: 2
  // for kEntryVdi and 4 for kEntryFirmwareUpdate.
  EXPECT_EQ(Logged("DEBUG: UefiMain(): User selected bootoption = [2]\n"), 1u);
  EXPECT_EQ(Logged("DEBUG: UefiMain(): User selected bootoption = [4]\n"), 1u);
  EXPECT_EQ(Logged("DEBUG: RunEFISequence2(): Start\n"), 2u);
  EXPECT_EQ(Logged("boot-option nothing selected"), 0u);
  EXPECT_TRUE(sim::LoadImageCalls(Machine).empty());

  Machine.PressKey(SCAN_F6);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::Reset);
  ExpectKeptAtReset(Machine.LiveAllocationsAtEnd());
}

// Counts the console's key reads once installed over the machine's ReadKeyStroke.
EFI_INPUT_READ_KEY gMachineReadKeyStroke = nullptr;
// Kept at file level because the replacement is a plain function pointer and cannot carry state of
// its own.
size_t gKeyReads = 0;
EFI_STATUS EFIAPI CountedReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  gKeyReads++;
  return gMachineReadKeyStroke(This, Key);
}

TEST_F(ApplicationMenuTest, TheFieldServiceOptionAsksForAKeyAndRestartsAfterAFailureToo) {
  ASSERT_EQ(Machine.Boot(), sim::Outcome::WaitingForKey);
  Choose(test::kEntryFieldService);
  uint64_t Chosen = Machine.Now();

  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  constexpr uint64_t kSecond = 10000000;  // in the machine's 100 ns units
  EXPECT_LT(Machine.Now() - Chosen, kSecond) << "no pause of the failure message before the prompt";
  EXPECT_EQ(Written(u"Generic Error."), 1u) << "the message on row 3, without the pause";
  const std::u16string &Transcript = Machine.ConsoleTranscript();
  const std::u16string Prompt = u"\n\rPress any key to restart.\n";
  ASSERT_GE(Transcript.size(), Prompt.size());
  EXPECT_EQ(Transcript.substr(Transcript.size() - Prompt.size()), Prompt);
  size_t Resets = Machine.InputResets();
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = Machine.SystemTable()->ConIn;
  gMachineReadKeyStroke = ConIn->ReadKeyStroke;
  gKeyReads = 0;
  // Replaced only now, after the menu has read its keys, so that the counter sees nothing but
  // reads made after the prompt.
  ConIn->ReadKeyStroke = CountedReadKeyStroke;
  uint64_t Prompted = Machine.Now();

  Machine.PressKey(SCAN_NULL, u'x');
  ASSERT_EQ(Machine.Resume(), sim::Outcome::Reset);
  // Put back before the checks, so that the machine does not keep pointing at the counting
  // function.
  ConIn->ReadKeyStroke = gMachineReadKeyStroke;
  EXPECT_EQ(gKeyReads, 0u) << "the key is waited for, not read";
  EXPECT_EQ(Machine.InputResets(), Resets + 1) << "the key is dropped, not read";
  // The simulated clock makes an exact comparison possible: 10000000 / 2 = 5000000 units of 100
  // ns.
  EXPECT_EQ(Machine.Now() - Prompted, kSecond / 2) << "half a second between the key and the reset";
  EXPECT_NE(Machine.ConsoleTranscript().find(u"Application terminated [14]\n"), std::u16string::npos)
      << "the status of the sequence: EFI_NOT_FOUND of the discovery";
  EXPECT_EQ(Machine.LastReset()->Type, EfiResetCold);
  ExpectKeptAtReset(Machine.LiveAllocationsAtEnd());
}

}  // namespace
