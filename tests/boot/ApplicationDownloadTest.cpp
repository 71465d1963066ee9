// The menu's download-and-run options end to end on the booted application: the network
// brought up, the application downloaded from the web server and started with its command
// line, the copy kept for the next selection, the failure dialog, and the restart after the
// field-service option.
#include <string>
#include <vector>

#include "sim/Http.h"
#include "sim/Network.h"
#include "tests/boot/ApplicationMenuFixture.h"

namespace {

// The host is a macro joined to the literals around it, so the address follows the build's
// settings and only the path is fixed here. The application must ask for exactly this text, or the
// server answers 404.
const std::u16string kVdiUrl =
    u"https://" CLOUD_DOWNLOAD_HOST_TEXT u"/pcfiles/crebuild/vdiboot/efi_staging/arm/vdi.efi";
// This option uses the other host macro, which is why its test checks the Host header again.
const std::u16string kFieldServiceUrl =
    u"https://" CLOUD_SERVICE_HOST_TEXT u"/static_file/download2/cloud/production/arm/RbService.efi";
const std::u16string kFirmwareUpdateUrl =
    u"https://" CLOUD_DOWNLOAD_HOST_TEXT u"/pcfiles/crebuild/fwupdate/efi_staging/arm/FwUpdateA.efi";

// Adds a network card and a web server to the booted menu. A test serves its files, chooses an
// entry, and then judges the run by the requests, the started images, the console transcript, the
// log and the allocations left at the reset.
class ApplicationDownloadTest : public test::ApplicationMenu {
 protected:
  // The card has to be on the machine before a test boots it. Without one the options end in the
  // failed discovery that the menu tests cover.
  ApplicationDownloadTest() { sim::AddNic(Machine, sim::NicOptions()); }

  // Bytes served at Url that LoadImage takes for the image Name.
  void Serve(const std::u16string &Url, const std::string &Name, sim::ImageOptions Options = {}) {
    // The same bytes go to the image registry and to the server, so what is downloaded is what
    // LoadImage recognises. Name replaces any name in Options; 20000 is the buffer size the
    // allocation checks look for.
    std::vector<uint8_t> Bytes = sim::MakeImageBytes(Name, 20000);
    Options.Name = Name;
    sim::RegisterImage(Machine, Bytes, Options);
    Server.AddFile(Url, Bytes);
  }

  // Boots, chooses Entry and runs until the application waits for a key.
  void BootAndChoose(test::MenuEntry Entry) {
    // The keys are queued only once the menu waits, since Choose counts its steps from the first
    // entry. A failed ASSERT leaves just this helper, and the calling test goes on.
    ASSERT_EQ(Machine.Boot(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
    Choose(Entry);
    ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  }

  // Status row 1 to 3 of the dialog, without the blanks that centre it.
  std::string DialogRow(UINTN Row) {
    // Row 1 is screen row 11, and columns 8 to 71 hold the text.
    std::string Text = Machine.Screen().RowAscii(10 + Row).substr(8, 64);
    size_t First = Text.find_first_not_of(' ');
    // A row of blanks gives an empty string. Otherwise both ends are included: text in columns 2
    // to 5 has the length 5 - 2 + 1 = 4.
    return First == std::string::npos ? "" : Text.substr(First, Text.find_last_not_of(' ') - First + 1);
  }

  // Initialised before the constructor's body runs, so the server exists by the time the card is
  // added.
  sim::HttpServer &Server = sim::Http(Machine);
};

TEST_F(ApplicationDownloadTest, TheVdiServiceIsDownloadedStartedAndKeptForTheNextSelection) {
  Serve(kVdiUrl, "vdi");
  BootAndChoose(test::kEntryVdi);

  // Asserted rather than expected, because the next lines index the list.
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Server.Requests()[0].Url, kVdiUrl);
  EXPECT_EQ(Server.Requests()[0].Header("Host"), std::string(CLOUD_DOWNLOAD_HOST_ASCII));
  ASSERT_EQ(sim::StartedImages(Machine).size(), 1u);
  EXPECT_EQ(sim::StartedImages(Machine)[0].Name, "vdi");
  EXPECT_EQ(sim::StartedImages(Machine)[0].LoadOptions, u"-m");
  EXPECT_EQ(Written(u"Generic Error."), 0u) << "no failure message";
  ExpectFreshMenu();
  EXPECT_EQ(Written(u"Initializing Network..."), 1u);

  // Again: the kept copy, with no network and no request.
  Choose(test::kEntryVdi);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  // The count covers the whole run, so an unchanged 1 beside a second started image shows that the
  // copy in memory was used.
  EXPECT_EQ(Server.Requests().size(), 1u);
  ASSERT_EQ(sim::StartedImages(Machine).size(), 2u);
  EXPECT_EQ(sim::StartedImages(Machine)[1].LoadOptions, u"-m");
  EXPECT_EQ(Logged("DEBUG: RunEFISequence2(): Download for [vdi.efi] already completed \n"), 1u);
  EXPECT_EQ(Written(u"Initializing Network..."), 1u) << "no second bring-up";
  ExpectFreshMenu();

  // F6 ends the run with a reset, the point at which the remaining allocations are recorded.
  Machine.PressKey(SCAN_F6);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::Reset);
  std::vector<sim::AllocationRecord> Live = Machine.LiveAllocationsAtEnd();
  // The head and the record have the same size, so their order tells them apart. A count of
  // exactly three also shows that nothing of the network or of the two runs was left behind.
  ASSERT_EQ(Live.size(), 3u) << test::DescribeLive(Live);
  EXPECT_EQ(Live[0].Size, sizeof(DOWNLOAD_FILE_DATA)) << "the registry head";
  EXPECT_EQ(Live[1].Size, sizeof(DOWNLOAD_FILE_DATA)) << "the kept record";
  EXPECT_EQ(Live[2].Size, 20000u) << "and its buffer";
  EXPECT_TRUE(sim::LiveImages(Machine).empty());
  EXPECT_EQ(Server.LiveChildren(), 0u);
}

TEST_F(ApplicationDownloadTest, AFailedDownloadOffersARetryAndEscGoesBackToTheMenu) {
  BootAndChoose(test::kEntryVdi);  // nothing served: 404

  EXPECT_EQ(DialogRow(1), "Download canceled or failed, please check your network");
  EXPECT_EQ(DialogRow(2), "If not recoverable, please restart your PC");
  EXPECT_EQ(DialogRow(3), "Press [R] to retry, [Esc] to go back menu.");
  // Searched in the transcript, since the dialog has written over row 1 by now.
  EXPECT_EQ(Written(u"ERROR (HTTP_STATUS_404_NOT_FOUND)"), 1u) << "the status first, on row 1";
  ASSERT_EQ(Server.Requests().size(), 1u);

  // The file appears only after the first attempt has failed, so the retry is the request that
  // succeeds. The lower-case r is accepted for the [R] of the prompt.
  Serve(kVdiUrl, "vdi");
  Machine.PressKey(SCAN_NULL, u'r');
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  EXPECT_EQ(Server.Requests().size(), 2u) << "the same record, from byte 0";
  EXPECT_EQ(Server.Requests()[1].Header("Range"), std::string("bytes=0-")) << "never resumed";
  EXPECT_EQ(Written(u"Initializing Network..."), 1u) << "the network is not brought up again";
  ASSERT_EQ(sim::StartedImages(Machine).size(), 1u);
  ExpectFreshMenu();
}

TEST_F(ApplicationDownloadTest, EscInTheFailureDialogShowsTheMessageAndTheNextSelectionDownloadsAgain) {
  BootAndChoose(test::kEntryVdi);
  // Marks the end of the transcript before Esc, so that the message is counted only in what
  // follows.
  size_t Shown = Machine.ConsoleTranscript().size();
  Machine.PressKey(SCAN_ESC);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  EXPECT_EQ(Written(u"Download Failed.", Shown), 1u) << "the failure message of the downloader's code";
  ExpectFreshMenu();

  Serve(kVdiUrl, "vdi");
  Choose(test::kEntryVdi);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  // One request answered with 404 and one that succeeded, each from its own selection.
  EXPECT_EQ(Server.Requests().size(), 2u);
  EXPECT_EQ(Written(u"Initializing Network..."), 2u) << "the failure message cleared the flag";
  EXPECT_EQ(sim::StartedImages(Machine).size(), 1u);
  EXPECT_EQ(Logged("DEBUG: RunEFISequence2(): Create DOWNLOAD_FILE_DATA for [vdi.efi]\n"), 1u)
      << "the incomplete record is used again";
}

TEST_F(ApplicationDownloadTest, AFileThatIsNoImageIsDroppedWithAGenericError) {
  // These bytes are served but not registered as an image: the download succeeds and the failure
  // comes only when the file is to be loaded.
  Server.AddFile(kVdiUrl, std::vector<uint8_t>(20000, 0x5A));
  BootAndChoose(test::kEntryVdi);
  EXPECT_EQ(Written(u"Generic Error."), 1u);
  EXPECT_TRUE(sim::StartedImages(Machine).empty());
  ExpectFreshMenu();

  Choose(test::kEntryVdi);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();
  EXPECT_EQ(Server.Requests().size(), 2u) << "nothing was kept";
  Machine.PressKey(SCAN_F6);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::Reset);
  std::vector<sim::AllocationRecord> Live = Machine.LiveAllocationsAtEnd();
  // A kept record would have the head's size and make this 2.
  EXPECT_EQ(LiveOfSize(Live, sizeof(DOWNLOAD_FILE_DATA)), 1u) << "the registry head alone";
  EXPECT_EQ(LiveOfSize(Live, 20000), 0u) << "no buffer";
}

TEST_F(ApplicationDownloadTest, TheFieldServiceStartsWithItsCommandLineAndTheMachineRestarts) {
  Serve(kFieldServiceUrl, "field service");
  // Here the wait for a key is the restart prompt, not the menu.
  BootAndChoose(test::kEntryFieldService);

  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Server.Requests()[0].Header("Host"), std::string(CLOUD_SERVICE_HOST_ASCII));
  ASSERT_EQ(sim::StartedImages(Machine).size(), 1u);
  EXPECT_EQ(sim::StartedImages(Machine)[0].LoadOptions, u"--production");
  const std::u16string &Transcript = Machine.ConsoleTranscript();
  const std::u16string Prompt = u"\n\rPress any key to restart.\n";
  // Guards the subtraction below, which would wrap around if the transcript were shorter than the
  // prompt.
  ASSERT_GE(Transcript.size(), Prompt.size());
  EXPECT_EQ(Transcript.substr(Transcript.size() - Prompt.size()), Prompt) << "even after a success";

  Machine.PressKey(SCAN_NULL, u' ');
  ASSERT_EQ(Machine.Resume(), sim::Outcome::Reset);
  // The number is the status of the sequence, and 0 is EFI_SUCCESS.
  EXPECT_NE(Machine.ConsoleTranscript().find(u"Application terminated [0]\n"), std::u16string::npos);
}

// The first application took the interface list with it: the next download brings the
// network up afresh.
TEST_F(ApplicationDownloadTest, AfterTheVdiServiceTheFirmwareUpdateStartsWithNoLoadOptions) {
  Serve(kVdiUrl, "vdi");
  Serve(kFirmwareUpdateUrl, "firmware update");
  BootAndChoose(test::kEntryVdi);
  // Choose counts from the first entry, which holds here because the menu is drawn afresh after
  // the first application.
  Choose(test::kEntryFirmwareUpdate);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey) << Machine.StuckReason();

  ASSERT_EQ(sim::StartedImages(Machine).size(), 2u);
  EXPECT_EQ(sim::StartedImages(Machine)[1].Name, "firmware update");
  // The previous start passed -m, so this also shows that no command line is carried over.
  EXPECT_FALSE(sim::StartedImages(Machine)[1].HadLoadOptions);
  EXPECT_EQ(sim::StartedImages(Machine)[1].LoadOptionsSize, 0u);
  EXPECT_EQ(Written(u"Initializing Network..."), 2u);
  EXPECT_EQ(Server.Requests().size(), 2u);
  ExpectFreshMenu();
}

// The log file stays open while the application runs; what the application appends to it
// meanwhile stays, and the next lines follow it.
TEST_F(ApplicationDownloadTest, WhatAnApplicationAppendsToTheLogFileIsKept) {
  sim::ImageOptions Options;
  // Runs inside StartImage, while the application's own log handle is still open.
  Options.Run = [this](sim::StartedImage &) {
    EXPECT_EQ(Stick.UnflushedHandles(), 0u) << "the log is on the stick when the application starts";
    // Writes the old text back with one line added, as an append would. If the next log line went
    // to a remembered position instead of the end, it would overwrite this one.
    Stick.WriteFile(test::kLogFile, Log() + "the application's own line\n");
    return EFI_SUCCESS;
  };
  Serve(kVdiUrl, "vdi", Options);
  BootAndChoose(test::kEntryVdi);

  EXPECT_NE(Log().find("DEBUG: RunEFISequence2(): StartImage() Start\nthe application's own line\nDEBUG: "),
            std::string::npos)
      << Log();
}

TEST_F(ApplicationDownloadTest, AnApplicationThatNeverReturnsEndsTheRun) {
  sim::ImageOptions Options;
  Options.TakesOver = true;
  Serve(kVdiUrl, "vdi", Options);
  // BootAndChoose does not fit here, because it expects the application to wait for a key again.
  ASSERT_EQ(Machine.Boot(), sim::Outcome::WaitingForKey);
  Choose(test::kEntryVdi);
  EXPECT_EQ(Machine.Resume(), sim::Outcome::TookOver);
  EXPECT_EQ(sim::StartedImages(Machine).size(), 1u);
  EXPECT_EQ(Machine.ConsoleTranscript().find(u"Application terminated"), std::u16string::npos) << "no reset";
  EXPECT_NE(Log().find("DEBUG: RunEFISequence2(): StartImage() Start\n"), std::string::npos)
      << "the log is complete up to the hand-over";
  EXPECT_EQ(Stick.UnflushedHandles(), 0u) << "nothing of it left in the firmware's cache";
}

}  // namespace
