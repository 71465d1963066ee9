// The cloud recovery from its network to its end: both files downloaded, the image verified,
// registered as a RAM disk and its loader started; nothing registered or booted from an image
// that did not verify; the disk unregistered before the records are released, on every path.
#include <cstdio>
#include <string>
#include <vector>

#include "base/FailureCodes.h"
#include "platform/Firmware.h"
#include "tests/boot/IsoSequenceFixture.h"

namespace {

// Runs the whole recovery against the simulated server, firmware and RAM disk, and checks what
// each stage leaves for the next. ServeRecovery comes first, because it makes the image, signs it
// and puts both files on the server; a test then changes one condition, such as the media, the
// signature, the loader's answer or an allocation, and calls Run. The log shows the order of the
// steps, and the simulator's records show what was registered, started and released. The fixture's
// TearDown repeats the leak checks, so a test that leaves a disk behind must remove it itself.
class IsoSequenceTest : public test::IsoSequenceMachine {
 protected:
  // Whether the log holds Lines in this order, each a whole line or the start of one.
  bool LoggedInOrder(const std::vector<std::string> &Expected) const {
    // One forward pass over the log: each expected line is searched for only after the previous
    // match, so two equal entries need two log lines. Comparing just the beginning lets callers
    // leave off addresses and handles.
    std::vector<std::string> Logged = test::Lines(Log());
    size_t At = 0;
    for (const std::string &Line : Expected) {
      while (At < Logged.size() && Logged[At].compare(0, Line.size(), Line) != 0) At++;
      if (At == Logged.size()) return false;
      At++;
    }
    return true;
  }

  // Each buffer is listed before the record that points to it, and only the image has a
  // RunningHash. The function name is a parameter because the inner sequence releases the records
  // when verification fails and the outer one after a boot.
  static std::vector<std::string> ReleaseLines(const std::string &Function) {
    return {"Free: " + Function + "() SignatureFile->FileBuffer", "Free: " + Function + "() SignatureFile",
            "Free: " + Function + "() IsoImageFile->FileBuffer", "Free: " + Function + "() IsoImageFile->RunningHash",
            "Free: " + Function + "() IsoImageFile"};
  }
};

TEST_F(IsoSequenceTest, TheVerifiedImageIsBootedFromARamDiskAndBothRecordsAreReleasedAfterwards) {
  ServeRecovery();

  EXPECT_EQ(Run(), EFI_SUCCESS) << "the loader came back with success";

  // Exactly one request for each file, so nothing was retried or resumed.
  ASSERT_EQ(Server().Requests().size(), 2u);
  EXPECT_EQ(Server().Requests()[0].Url, test::kSignatureUrl) << "the signature first";
  EXPECT_EQ(Server().Requests()[1].Url, test::kImageUrl);
  for (const sim::HttpRequestRecord &Request : Server().Requests()) {
    EXPECT_EQ(Request.Header("Host"), std::string(CLOUD_DOWNLOAD_HOST_ASCII));
    EXPECT_EQ(Request.Header("Range"), "bytes=0-");
  }
  ASSERT_EQ(sim::StartedImages(Machine).size(), 1u);
  EXPECT_EQ(sim::StartedImages(Machine)[0].Name, "loader");
  EXPECT_EQ(AtLoaderStart.RamDisks, 1u) << "the loader runs from the registered image";
  EXPECT_TRUE(AtLoaderStart.DialogGone);
  EXPECT_TRUE(AtLoaderStart.ListGone);
  EXPECT_EQ(AtLoaderStart.Records, 2u);
  EXPECT_EQ(sim::RamDiskUnregisterCalls(Machine), 1u);
  // This value does not mean that the run failed; the returned status tells that.
  EXPECT_EQ(FailureCode, static_cast<UINT32>(NETWORK_GENERIC_ERROR)) << "as the bring-up's pass left it";
  EXPECT_TRUE(WrittenInOrder({u"In Progress.", u"Initializing Network...", u"In Progress.", u"In Progress..",
                              u"Move on to the next step...."}));

  // Entries ending in "Handle[" or a space stop where a varying value follows. The size 524288 is
  // ServeRecovery's default of half a MiB, 1048576 / 2.
  EXPECT_TRUE(LoggedInOrder({
      "DEBUG: RunISOBootSequence2(): Found network device [eth0]",
      "DEBUG: RunISOBootSequence2(): [eth0] SUCCESS Initialize. Handle[",
      "\rISO Boot start ->",
      "Allocate: RunISOBootSequence2() SignatureFile ",
      "DEBUG: RunISOBootSequence2(): SUCCESS. RSIG File Contents:",
      "Download VKR_WinPE_ARM64.ISO and copy to created Ramdisk",
      "DEBUG: RunISOBootSequence2(): Create DOWNLOAD_FILE_DATA for [VKR_WinPE_ARM64.ISO]",
      "Allocate: RunISOBootSequence2() IsoImageFile ",
      "DEBUG: DownloadFile(): ISOBOOT Creating Ramdisk with downloaded content, Size of Ramdisk = 524288",
      "Finally, boot from iso contents",
  })) << Log();
  EXPECT_FALSE(Logged("Create DOWNLOAD_FILE_DATA for [VKR_WinPE_ARM64.ISO.RSIG]"));
  EXPECT_EQ(LoggedCount("Allocate: FileDownloader() DownloadFileData->RunningHash "), 1u) << "the image's alone";
  std::vector<std::string> AfterTitle;
  std::vector<std::string> All = test::Lines(Log());
  // Stopping one short of the end keeps Index + 1 valid when the title is the last line. One
  // collected entry also shows that the title was logged once.
  for (size_t Index = 0; Index + 1 < All.size(); Index++) {
    if (All[Index] == "DEBUG: RunISOBootSequence2(): SUCCESS. RSIG File Contents:") {
      AfterTitle.push_back(All[Index + 1]);
    }
  }
  char FirstRow[64] = {};
  // Four groups of a space and two digits make 12 characters, the length compared below.
  std::snprintf(FirstRow, sizeof(FirstRow), " %02x %02x %02x %02x", Signature[0], Signature[1], Signature[2],
                Signature[3]);
  ASSERT_EQ(AfterTitle.size(), 1u);
  EXPECT_EQ(AfterTitle[0].compare(0, 12, FirstRow), 0) << "the signature's bytes follow the title";
  EXPECT_EQ(RecordFrees(), ReleaseLines("RunISOBootSequence"));
}

TEST_F(IsoSequenceTest, WhenTheNetworkDoesNotComeUpNothingIsDownloaded) {
  ServeRecovery();
  Eth0->SetMedia(sim::NicMedia::Absent);
  // Queued beforehand, because Run does not return until the sequence has ended.
  Machine.PressKey(SCAN_ESC);

  EXPECT_EQ(Run(), EFI_NO_MEDIA);

  EXPECT_EQ(FailureCode, static_cast<UINT32>(NETWORK_TIMEOUT_ERROR)) << "as the bring-up left it";
  EXPECT_TRUE(Server().Requests().empty());
  EXPECT_FALSE(Logged("ISO Boot start"));
  // No record exists yet when the bring-up fails, so there is none to release.
  EXPECT_TRUE(RecordFrees().empty());
  EXPECT_EQ(StatusRow(1), test::CentredRow(u"Morvex Cloud Rebuild Recovery will use a wired network."));
}

// Whatever the way the bytes arrived, only an image that matches its signature goes further.
TEST_F(IsoSequenceTest, AnImageThatDoesNotVerifyIsNeitherRegisteredNorBooted) {
  // 1.5 MiB is 1572864 bytes: a first piece of 1 MiB arrives and 524288 bytes remain to be
  // resumed.
  ServeRecovery(test::kMiB + test::kMiB / 2);
  std::string Altered(Iso.begin(), Iso.end());
  // Flips one bit at offset 1572857, which lies beyond the first MiB, so the altered tail contains
  // it too. The length stays the same and only verification can notice.
  Altered[Altered.size() - 7] ^= 0x40;
  const std::vector<uint8_t> OtherSignature = test::SignWithDevelopmentKey(sim::MakeImageBytes("other", 4096));
  const std::vector<uint8_t> ShortSignature(Signature.begin(), Signature.end() - 1);

  // The first Response call delivers a piece and the second fails, which makes the automatic retry
  // ask for the range from 1048576.
  sim::HttpExchange DropAfterFirstPiece;
  sim::HttpCall Dropped;
  Dropped.Failure = sim::HttpCallFailure{};
  DropAfterFirstPiece.Responses = {sim::HttpCall{}, Dropped};
  sim::HttpExchange AlteredTail;
  AlteredTail.Body = Altered.substr(test::kMiB);
  AlteredTail.ContentRange = "bytes 1048576-1572863/1572864";  // the range asked for, bytes of its own
  sim::HttpExchange AlteredWhole;
  // The server sends the whole body although a range was asked for, so the download has to begin
  // again from byte 0 instead of appending to its first piece.
  AlteredWhole.HonourRange = false;
  AlteredWhole.Body = Altered;

  // With no exchanges the image comes unaltered from the server's file, so the signature alone is
  // at fault; the last two cases serve the right signature and alter the image.
  struct Case {
    const char *What;
    std::vector<uint8_t> Signature;
    std::vector<sim::HttpExchange> ImageExchanges;
  } Cases[] = {
      {"the signature of other bytes", OtherSignature, {}},
      {"a signature one byte short", ShortSignature, {}},
      {"a resumed tail that is not the signed one", Signature, {DropAfterFirstPiece, AlteredTail}},
      {"a restart from byte 0 after the range was ignored", Signature, {DropAfterFirstPiece, AlteredWhole}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Server().AddFile(test::kSignatureUrl, C.Signature);
    ScriptImageRequests(C.ImageExchanges);
    // The log and the register count run on through the cases, so each case looks only at what it
    // added.
    size_t LoggedBefore = Log().size();
    size_t RegistersBefore = sim::RamDiskRegisterCalls(Machine);

    EFI_STATUS Status = Run();

    EXPECT_TRUE(EFI_ERROR(Status));
    EXPECT_EQ(FailureCode, static_cast<UINT32>(NETWORK_GENERIC_ERROR));
    EXPECT_EQ(sim::RamDiskRegisterCalls(Machine), RegistersBefore);
    EXPECT_TRUE(sim::LoadImageCalls(Machine).empty());
    EXPECT_NE(PrivateIfConfig, nullptr) << "no hand-over";
    EXPECT_NE(PopupDialogSmallThreeRows, nullptr);
    EXPECT_TRUE(Registry().empty());
    std::string NewLog = Log().substr(LoggedBefore);
    EXPECT_NE(NewLog.find("DEBUG: RunISOBootSequence2(): ERROR: Verification Failed\n"), std::string::npos);
    EXPECT_EQ(NewLog.find("Creating Ramdisk"), std::string::npos);
    std::vector<std::string> Frees;
    // RecordFrees() would read the whole log and return the earlier cases' lines as well.
    for (const std::string &Line : test::Lines(NewLog)) {
      if (Line.rfind("Free: RunISOBootSequence", 0) == 0) Frees.push_back(Line.substr(0, Line.rfind(' ')));
    }
    EXPECT_EQ(Frees, ReleaseLines("RunISOBootSequence2"));
    // Shows that the scripted answers were all used; otherwise a resumed case could pass without
    // ever resuming.
    EXPECT_EQ(Server().ScriptsLeft(), 0u);
  }
}

// Entering with an interface configured leaves the failure code as it was; the loader's
// answer is what the sequence returns, and the next selection downloads both files again.
TEST_F(IsoSequenceTest, WhenTheLoaderReturnsTheDiskIsUnregisteredAndTheNextRunDownloadsAgain) {
  ServeRecovery();
  ConfigureInterfaces();
  // The loader's callback reads this member when it runs, so setting it after SetUp still takes
  // effect.
  LoaderAnswer = EFI_LOAD_ERROR;

  EXPECT_EQ(Run(), EFI_LOAD_ERROR);

  EXPECT_EQ(FailureCode, 99u) << "unchanged";
  EXPECT_EQ(Written(u"Initializing Network..."), 0u);
  EXPECT_TRUE(Logged("DEBUG: RunISOBootSequence2(): NIC has already been configured\n"));
  EXPECT_TRUE(Logged("DEBUG: RunISOBootSequence(): ERROR: BootImage Failed. Status = 1\n"));
  EXPECT_EQ(AtLoaderStart.RamDisks, 1u);
  EXPECT_EQ(sim::RamDiskUnregisterCalls(Machine), 1u);
  EXPECT_TRUE(sim::RamDisks(Machine).empty());
  EXPECT_TRUE(sim::RamDiskFaults(Machine).empty()) << "unregistered while its buffer was still allocated";
  EXPECT_EQ(RecordFrees(), ReleaseLines("RunISOBootSequence"));

  // The hand-over released the interface list and the dialog. The flag must be cleared so that the
  // second run brings the network up, and the dialog drawn again for it to write on.
  gNicConfigured = FALSE;  // as the main flow leaves it
  PopupDialogSmallOneRow();
  DrawDialogFrameThree();
  EXPECT_EQ(Run(), EFI_LOAD_ERROR);
  EXPECT_EQ(RequestsFor(test::kSignatureUrl).size(), 2u);
  EXPECT_EQ(RequestsFor(test::kImageUrl).size(), 2u);
  EXPECT_EQ(LoggedCount("already completed"), 0u);
  EXPECT_EQ(sim::StartedImages(Machine).size(), 2u);
}

// A disk the firmware would not unregister may still be read: the buffer under it stays
// allocated, and only what the disk does not use is released.
TEST_F(IsoSequenceTest, WhenTheDiskCannotBeUnregisteredItsBufferStaysAllocated) {
  ServeRecovery();
  LoaderAnswer = EFI_LOAD_ERROR;
  // Only the next call fails, so the test's own Unregister further down succeeds.
  sim::FailNextRamDiskUnregister(Machine, EFI_DEVICE_ERROR);

  EXPECT_EQ(Run(), EFI_LOAD_ERROR);

  EXPECT_EQ(sim::RamDiskUnregisterCalls(Machine), 1u);
  // The flag is cleared although the disk is still there, so it does not tell whether the buffer
  // is in use.
  EXPECT_FALSE(gRamDiskRegistered);
  EXPECT_TRUE(Registry().empty()) << "both records released";
  ASSERT_EQ(sim::RamDisks(Machine).size(), 1u);
  sim::RamDiskInfo Disk = sim::RamDisks(Machine)[0];
  // The image's record is gone, so the disk's start address is the way left to reach the buffer.
  VOID *Kept = reinterpret_cast<VOID *>(static_cast<uintptr_t>(Disk.Start));
  EXPECT_TRUE(Machine.Memory().IsLive(Kept));
  EXPECT_TRUE(sim::RamDiskFaults(Machine).empty()) << sim::RamDiskFaults(Machine)[0];
  // 7 is EFI_DEVICE_ERROR without its high error bit.
  EXPECT_TRUE(Logged("DEBUG: UnregisterRamDisk(): ERROR: Unregister Failed [7]\n"));
  char Line[120];
  std::snprintf(Line, sizeof Line, "DEBUG: RunISOBootSequence(): ERROR: RAM disk still registered, "
                "IsoImageFile->FileBuffer %x kept\n", static_cast<uint32_t>(Disk.Start));  // as %x prints it
  EXPECT_TRUE(Logged(Line)) << Log();
  EXPECT_EQ(LoggedCount("Free: RunISOBootSequence() IsoImageFile->FileBuffer"), 0u);
  EXPECT_EQ(LoggedCount("Free: RunISOBootSequence() SignatureFile->FileBuffer"), 1u);

  // What the next power-on would do.
  VOID *Interface = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gEfiRamDiskProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  // Unregistering has to come before FreePool, or the disk would still refer to released memory.
  // TearDown also expects no disk to remain.
  EXPECT_EQ(static_cast<EFI_RAM_DISK_PROTOCOL *>(Interface)->Unregister(
                reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Disk.DevicePath.data())),
            EFI_SUCCESS);
  FreePool(Kept);
}

// Every allocation of a run may fail: the run ends or goes on, and nothing is left behind.
TEST_F(IsoSequenceTest, NoMemoryAnywhereInTheRunLeavesNothingBehind) {
  ServeRecovery();
  gDebugMode = FALSE;  // the log's own allocations would be counted too
  // The baseline is counted without a dialog, because each pass draws one and removes it before
  // comparing.
  CleanUpDialogSmall();
  size_t Live = Machine.Memory().Live().size();
  // Pass N makes the Nth allocation fail. The loop ends at the first pass in which none failed: a
  // run of 12 allocations would end at pass 13, after each had failed once.
  for (uint64_t Failing = 1;; Failing++) {
    SCOPED_TRACE("allocation " + std::to_string(Failing));
    ConfigureInterfaces();
    PopupDialogSmallOneRow();
    DrawDialogFrameThree();
    Machine.PressKey(SCAN_NULL, u'r');  // a failed signature download is asked for again
    uint64_t FailedBefore = Machine.Memory().FailedCount();
    // Armed directly before Run so that the set-up's allocations are not counted, and disarmed
    // directly after it so that the clean-up cannot fail.
    Machine.Memory().FailNthAllocation(Failing);
    EFI_STATUS Status = Run();
    Machine.Memory().FailNthAllocation(0);
    // Discards an R that the run did not read, which would otherwise answer a screen in the next
    // pass.
    gST->ConIn->Reset(gST->ConIn, FALSE);

    EXPECT_TRUE(Registry().empty());
    EXPECT_FALSE(gRamDiskRegistered);
    EXPECT_TRUE(sim::RamDisks(Machine).empty());
    ASSERT_TRUE(sim::RamDiskFaults(Machine).empty()) << sim::RamDiskFaults(Machine)[0];
    CleanUpDialogSmall();
    ReleaseList();
    EXPECT_EQ(Machine.Memory().Live().size(), Live) << test::DescribeLive(Machine.Memory().Live());
    if (Machine.Memory().FailedCount() == FailedBefore) {
      EXPECT_EQ(Status, EFI_SUCCESS);
      // Guards against an injection that never takes effect, which would end the loop early with
      // nothing tested.
      EXPECT_GT(Failing, 6u) << "two records, their buffers, the downloader's and the RAM disk's";
      break;
    }
    // An upper limit, so that a run which fails an allocation on every pass cannot loop forever.
    ASSERT_LT(Failing, 200u);
  }
}

}  // namespace
