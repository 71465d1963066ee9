// The menu's two cloud recovery options on the booted application: each downloads its own
// signed image from the recovery location and boots the loader inside it from a RAM disk;
// when the loader comes back the failure message's pause follows and the menu is drawn again;
// an image that does not verify shows a generic error; a loader that takes the machine over
// ends the run.
#include <string>
#include <vector>

#include "tests/boot/RecoveryMenuFixture.h"

namespace {

const std::u16string &kRecoveryLocation = test::kRecoveryMenuLocation;

class RecoveryMenuTest : public test::RecoveryMenu {
 protected:
  std::vector<std::u16string> RequestedUrls() const {
    std::vector<std::u16string> Urls;
    for (const sim::HttpRequestRecord &Request : Server.Requests()) Urls.push_back(Request.Url);
    return Urls;
  }
};

TEST_F(RecoveryMenuTest, EachRecoveryBootsItsOwnImageAndTheMenuComesBackWithTheFailureMessage) {
  sim::ImageOptions Returns;
  Returns.Name = "loader";
  sim::RegisterImage(Machine, Loader, Returns);
  struct Case {
    test::MenuEntry Entry;
    const char *Option;
    std::u16string Image;
  } Cases[] = {
      {test::kEntryRecoveryWired, "[1]", u"VKR_WinPE_ARM64.ISO"},
      {test::kEntryRecoveryWireless, "[8]", u"VKR_WinRE_ARM64.ISO"},
  };
  ASSERT_EQ(Machine.Boot(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Option);
    Serve(C.Image);
    size_t Shown = Machine.ConsoleTranscript().size();
    size_t Requested = Server.Requests().size();
    size_t Started = sim::StartedImages(Machine).size();
    size_t Resets = Machine.InputResets();
    Choose(C.Entry);

    ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();

    std::vector<std::u16string> Urls = RequestedUrls();
    EXPECT_EQ(std::vector<std::u16string>(Urls.begin() + Requested, Urls.end()),
              (std::vector<std::u16string>{kRecoveryLocation + C.Image + u".RSIG", kRecoveryLocation + C.Image}));
    EXPECT_EQ(Server.Requests().back().Header("Host"), std::string(CLOUD_DOWNLOAD_HOST_ASCII));
    ASSERT_EQ(sim::StartedImages(Machine).size(), Started + 1);
    EXPECT_EQ(sim::StartedImages(Machine).back().Name, "loader");
    EXPECT_EQ(Written(u"Initializing Network...", Shown), 1u) << "each run brings the network up";
    // The hand-over freed the dialog, so the message has no row to go to; its pause still ends
    // with the keys dropped.
    EXPECT_EQ(Written(u"Generic Error.", Shown), 0u);
    EXPECT_EQ(Machine.InputResets(), Resets + 1);
    EXPECT_EQ(Logged(std::string("DEBUG: UefiMain(): User selected bootoption = ") + C.Option + "\n"), 1u);
    ExpectFreshMenu();
  }
  EXPECT_EQ(Logged("Should not be here."), 0u);
  EXPECT_TRUE(sim::RamDisks(Machine).empty());

  Machine.PressKey(SCAN_F6);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::Reset);
  std::vector<sim::AllocationRecord> Live = Machine.LiveAllocationsAtEnd();
  ASSERT_EQ(Live.size(), 1u) << test::DescribeLive(Live);
  EXPECT_EQ(Live[0].Size, sizeof(DOWNLOAD_FILE_DATA)) << "the registry head alone: both records were released";
  EXPECT_TRUE(sim::RamDiskFaults(Machine).empty());
}

TEST_F(RecoveryMenuTest, AnImageThatDoesNotMatchItsSignatureShowsAGenericError) {
  Serve(u"VKR_WinPE_ARM64.ISO");
  Server.AddFile(kRecoveryLocation + u"VKR_WinPE_ARM64.ISO.RSIG", test::SignWithDevelopmentKey(Loader));
  ASSERT_EQ(Machine.Boot(), sim::Outcome::WaitingForKey);
  Choose(test::kEntryRecoveryWired);

  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();

  EXPECT_EQ(Written(u"Generic Error."), 1u);
  EXPECT_EQ(sim::RamDiskRegisterCalls(Machine), 0u);
  EXPECT_TRUE(sim::LoadImageCalls(Machine).empty());
  ExpectFreshMenu();
}

// Before the downloader has seen any answer of the run, the status on the failure screen is
// one past the table: "HTTP Unknown Error", not the text of status 0.
TEST_F(RecoveryMenuTest, AFailureBeforeAnyAnswerShowsAnUnknownHttpStatus) {
  Serve(u"VKR_WinPE_ARM64.ISO");
  sim::HttpExchange Refused;
  Refused.RequestStatus = EFI_NOT_FOUND;
  Server.Script(Refused);
  ASSERT_EQ(Machine.Boot(), sim::Outcome::WaitingForKey);
  Choose(test::kEntryRecoveryWired);

  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  EXPECT_EQ(Written(u"HTTP Unknown Error"), 1u);
  EXPECT_EQ(Written(u"ERROR 0 (HTTP_STATUS_UNSUPPORTED_STATUS)"), 0u);
  EXPECT_EQ(Written(u"Press [R] to retry, [Esc] to go back menu."), 1u);

  Machine.PressKey(SCAN_ESC);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  EXPECT_EQ(Written(u"Download Failed."), 1u) << "code 3, a host not found";
  ExpectFreshMenu();
}

TEST_F(RecoveryMenuTest, ALoaderThatTakesTheMachineOverEndsTheRunWithTheLogComplete) {
  sim::ImageOptions TakesOver;
  TakesOver.Name = "loader";
  TakesOver.TakesOver = true;
  sim::RegisterImage(Machine, Loader, TakesOver);
  Serve(u"VKR_WinPE_ARM64.ISO");
  ASSERT_EQ(Machine.Boot(), sim::Outcome::WaitingForKey);
  Choose(test::kEntryRecoveryWired);

  EXPECT_EQ(Machine.Resume(), sim::Outcome::TookOver);

  EXPECT_EQ(sim::StartedImages(Machine).size(), 1u);
  EXPECT_EQ(Machine.ConsoleTranscript().find(u"Application terminated"), std::u16string::npos) << "no reset";
  EXPECT_EQ(Written(u"Generic Error."), 0u);
  EXPECT_EQ(Logged("Finally, boot from iso contents\n"), 1u) << "the log is complete up to the hand-over";
  EXPECT_EQ(Stick.UnflushedHandles(), 0u) << "nothing of it left in the firmware's cache";
}

// A loader that the firmware will not load, a file that is no image or one that Secure Boot
// refuses: the dialog comes back with the reason and the failure message instead of an empty
// screen, then the menu.
TEST_F(RecoveryMenuTest, ALoaderTheFirmwareRefusesIsExplainedBeforeTheMenuComesBack) {
  struct Case {
    const char *Label;
    bool SecureBoot;  // the loader is then an unsigned image; before, no image at all
    const char *Logged;
  } Cases[] = {
      {"not an image", false, "DEBUG: BootIsoImage(): ERROR: LoadImage Failed. Status = 1\n"},
      {"refused by Secure Boot", true, "DEBUG: BootIsoImage(): ERROR: LoadImage Failed. Status = 26\n"},
  };
  Serve(u"VKR_WinPE_ARM64.ISO");
  ASSERT_EQ(Machine.Boot(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    if (C.SecureBoot) {
      sim::SetSecureBoot(Machine, true);
      sim::ImageOptions Unsigned;
      Unsigned.Name = "loader";
      Unsigned.Signed = false;
      sim::RegisterImage(Machine, Loader, Unsigned);
    }
    size_t Shown = Machine.ConsoleTranscript().size();
    size_t Logs = Log().size();
    Choose(test::kEntryRecoveryWired);

    ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();

    const std::u16string &Console = Machine.ConsoleTranscript();
    size_t Failed = Console.find(u"Booting the recovery image failed.", Shown);
    ASSERT_NE(Failed, std::u16string::npos) << "the reason on the screen";
    EXPECT_EQ(Written(u"Secure Boot does not allow its loader.", Failed), C.SecureBoot ? 1u : 0u);
    EXPECT_EQ(Written(u"Generic Error.", Failed), 1u) << "the failure message on row 3";
    EXPECT_NE(Log().find(C.Logged, Logs), std::string::npos);
    EXPECT_TRUE(sim::StartedImages(Machine).empty());
    EXPECT_TRUE(sim::RamDisks(Machine).empty());
    ExpectFreshMenu();
  }

  Machine.PressKey(SCAN_F6);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::Reset);
  std::vector<sim::AllocationRecord> Live = Machine.LiveAllocationsAtEnd();
  ASSERT_EQ(Live.size(), 1u) << test::DescribeLive(Live);
  EXPECT_TRUE(sim::RamDiskFaults(Machine).empty());
}

}  // namespace
