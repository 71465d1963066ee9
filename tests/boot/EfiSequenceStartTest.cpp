// The EFI application sequence from a completed download kept in the registry: the image
// loaded from its buffer and started with its command line, and the records kept or released
// by what LoadImage and StartImage answer.
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "base/FailureCodes.h"
#include "sim/DevicePathBuilder.h"
#include "tests/boot/EfiSequenceFixture.h"
#include "ui/ConsoleMode.h"

namespace {

// Drives the sequence over a record whose download is already complete, so the outcome depends on
// that record and on how the simulated firmware answers LoadImage and StartImage. Image bytes are
// registered with the answers a test wants, the same bytes are put in the registry with
// KeepCompleted, and Run then finds them by file name. The bytes link the two steps: unregistered
// ones fail in LoadImage. Afterwards the tests compare the simulator's call records, the registry,
// the failure code, the live allocations and the log.
class EfiSequenceStartTest : public test::EfiSequenceMachine {
 protected:
  // Options is taken by value because the name is overwritten here; a caller's Run or Returns is
  // passed on as it was set.
  void RegisterVdi(sim::ImageOptions Options = {}) {
    Options.Name = "vdi";
    sim::RegisterImage(Machine, Vdi, Options);
  }
  // What the console received, as ASCII.
  std::string Transcript() const {
    std::string Text;
    // One char per char16_t, so an offset measured in ConsoleTranscript() is also valid in this
    // string.
    for (char16_t Char : Machine.ConsoleTranscript()) Text.push_back(static_cast<char>(Char));
    return Text;
  }
  // The log with the addresses of the "Allocate:" and "Free:" lines written as "#".
  std::string LogWithoutAddresses() const {
    // With multiline, ^ and $ match at every line, and the greedy .* leaves only the last
    // hexadecimal word to drop: "Free: F() X 7f10" becomes "Free: F() X #".
    static const std::regex Address("^((Allocate|Free): .*) [0-9a-f]+$", std::regex::multiline);
    return std::regex_replace(Log(), Address, "$1 #");
  }
};

TEST_F(EfiSequenceStartTest, AKeptDownloadIsLoadedFromItsBufferAndStartedWithItsCommandLine) {
  // An interface list from an earlier operation, and a start-up text mode to go back to.
  AddNic(test::Wired(u"eth0"));
  ASSERT_EQ(GetNetworkInterface(), EFI_SUCCESS);
  // The screen is set to mode 0 while the saved mode is 1, so finding 1 at the start shows that
  // the sequence switched it.
  Screen().SetModes({{80, 25}, {100, 31}}, 0);
  SavedTextMode = 1;
  struct {
    bool DialogGone, ListGone;
    INT32 Mode;
  } AtStart{};
  sim::ImageOptions Options;
  // Runs inside StartImage, the one moment that shows what was released before the application got
  // control. Checks made after Run returns could not tell whether that happened before or after
  // the application.
  Options.Run = [&AtStart, this](sim::StartedImage &) {
    AtStart = {PopupDialogSmallThreeRows == NULL, PrivateIfConfig == NULL, Screen().Mode()};
    return EFI_SUCCESS;
  };
  RegisterVdi(Options);
  DOWNLOAD_FILE_DATA *Kept = KeepCompleted(u"vdi.efi", Vdi);
  // Taken before the run, so that the device path and the record can both be compared with the
  // original address.
  VOID *Buffer = Kept->FileBuffer;

  EXPECT_EQ(Run(u"vdi.efi", u"-m"), EFI_SUCCESS);

  ASSERT_EQ(sim::LoadImageCalls(Machine).size(), 1u);
  const sim::LoadImageRecord &Load = sim::LoadImageCalls(Machine)[0];
  EXPECT_EQ(Load.BootPolicy, FALSE);
  EXPECT_EQ(Load.Parent, Machine.ImageHandle());
  EXPECT_TRUE(Load.FromBuffer);
  EXPECT_EQ(Load.SourceSize, Vdi.size());
  // The expected end address is Start plus the size, one past the last byte.
  uint64_t Start = reinterpret_cast<uintptr_t>(Buffer);
  EXPECT_EQ(Load.DevicePath,
            sim::DevicePathBuilder().MemoryMapped(EfiReservedMemoryType, Start, Start + Vdi.size()).End().Bytes());

  ASSERT_EQ(sim::StartedImages(Machine).size(), 1u);
  const sim::ImageRun &Started = sim::StartedImages(Machine)[0];
  EXPECT_EQ(Started.Name, "vdi");
  EXPECT_EQ(Started.LoadOptions, u"-m") << "the argument alone, not after the file name";
  // Two characters and the terminator at two bytes each: 3 * 2 = 6.
  EXPECT_EQ(Started.LoadOptionsSize, 6u) << "the terminator included";
  EXPECT_TRUE(AtStart.DialogGone);
  EXPECT_TRUE(AtStart.ListGone);
  EXPECT_EQ(AtStart.Mode, 1) << "the start-up text mode";

  ASSERT_EQ(Records(), std::vector<DOWNLOAD_FILE_DATA *>{Kept}) << "kept for the next selection";
  EXPECT_TRUE(Kept->DownloadCompleted);
  EXPECT_EQ(Kept->FileBuffer, Buffer);
  EXPECT_EQ(FailureCode, 99u) << "not written";
  // The dialog is not in this count because the hand-over released it; when LoadImage fails it is
  // still allocated and has to be added.
  EXPECT_EQ(Machine.Memory().Live().size(), LiveAtStart + 3) << "the registry head, the record and its buffer";

  std::vector<std::string> Lines = LogLinesStarting("DEBUG: ");
  std::vector<std::string> Expected = {
      "DEBUG: RunEFISequence2(): Start",
      "DEBUG: RunEFISequence2(): Found DOWNLOAD_FILE_DATA already exists [vdi.efi]",
      "DEBUG: RunEFISequence2(): Download for [vdi.efi] already completed ",
      "DEBUG: RunEFISequence2(): LoadImage() start",
      "DEBUG: RunEFISequence2(): LoadImage() call",
      "DEBUG: RunEFISequence2(): Arg check",
      "DEBUG: RunEFISequence2(): StartImage Arg = -m",
      "DEBUG: PrivateIfConfigCleanup()",
      "DEBUG: RunEFISequence2(): StartImage() Start",
      "DEBUG: RunEFISequence2(): We are here after user canceled or app terminated",
  };
  // Drops what the set-up logged before the sequence began. If the start line is missing, find
  // returns the end, all lines are erased and the comparison fails.
  Lines.erase(Lines.begin(), std::find(Lines.begin(), Lines.end(), Expected[0]));
  EXPECT_EQ(Lines, Expected) << "no network, no download";
}

TEST_F(EfiSequenceStartTest, WithoutArgumentsTheImageStartsWithNoLoadOptions) {
  RegisterVdi();
  KeepCompleted(u"FwUpdateA.efi", Vdi);
  EXPECT_EQ(Run(u"FwUpdateA.efi", NULL), EFI_SUCCESS);
  ASSERT_EQ(sim::StartedImages(Machine).size(), 1u);
  EXPECT_FALSE(sim::StartedImages(Machine)[0].HadLoadOptions);
  EXPECT_EQ(sim::StartedImages(Machine)[0].LoadOptionsSize, 0u) << "as LoadImage left it";
  EXPECT_TRUE(Logged("DEBUG: RunEFISequence2(): Arg check\n"));
  // The argument check is logged in both cases; only the line that shows an argument depends on
  // there being one.
  EXPECT_FALSE(Logged("StartImage Arg"));
}

// What the application answers decides whether the download is kept for the next selection.
TEST_F(EfiSequenceStartTest, TheRecordIsKeptAfterANormalEndAndReleasedAfterAFailure) {
  struct Case {
    EFI_STATUS Answer;
    EFI_STATUS Returned;
    bool Kept;
  } Cases[] = {
      {EFI_SUCCESS, EFI_SUCCESS, true},
      {EFI_NOT_FOUND, EFI_SUCCESS, true},  // how the applications say the user left them
      {EFI_ABORTED, EFI_ABORTED, false},
      {EFI_LOAD_ERROR, EFI_LOAD_ERROR, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Answer);
    // The answer is part of the content, so each case registers an image of its own instead of
    // giving a second answer for the same bytes.
    std::vector<uint8_t> Bytes = sim::MakeImageBytes("app " + std::to_string(C.Answer));
    sim::ImageOptions Options;
    Options.Returns = C.Answer;
    sim::RegisterImage(Machine, Bytes, Options);
    KeepCompleted(u"vdi.efi", Bytes);
    // A failing case writes the code, so it is set again before each run; 99 afterwards means that
    // this run left it alone.
    FailureCode = 99;
    size_t PrintedBefore = Machine.ConsoleTranscript().size();

    EXPECT_EQ(Run(u"vdi.efi", u"-m"), C.Returned);

    std::string Printed = Transcript().substr(PrintedBefore);
    EXPECT_EQ(Records().size(), C.Kept ? 1u : 0u);
    if (C.Kept) {
      EXPECT_EQ(FailureCode, 99u);
      EXPECT_EQ(Printed.find("StartImage ends"), std::string::npos);
      // A kept record outlives the run. Releasing it here lets the next case begin with an empty
      // registry and makes the final allocation count hold.
      ReleaseDownloadFileData(&gExecutableFileOwner, Records().front());
    } else {
      EXPECT_EQ(FailureCode, static_cast<UINT32>(NETWORK_UNKNOWN_ERROR));
      // The message shows the status without its high error bit: EFI_ABORTED appears as 21 and
      // EFI_LOAD_ERROR as 1.
      EXPECT_NE(Printed.find("DEBUG: RunEFISequence2(): INFO: StartImage ends. Check the status = " +
                             std::to_string(C.Answer & 0xFF) + "\n"),
                std::string::npos)
          << "on the console, in every mode";
    }
  }
  EXPECT_EQ(Machine.Memory().Live().size(), LiveAtStart + 1) << "only the registry head";
}

TEST_F(EfiSequenceStartTest, OutsideDebugModeAFailedStartIsStillPrinted) {
  sim::ImageOptions Options;
  Options.Returns = EFI_ABORTED;
  RegisterVdi(Options);
  KeepCompleted(u"vdi.efi", Vdi);
  // Set after the record is prepared, so it affects only the run. The expected line begins with
  // "DEBUG:" all the same, as that is part of its text.
  gDebugMode = FALSE;
  EXPECT_EQ(Run(u"vdi.efi", u"-m"), EFI_ABORTED);
  EXPECT_NE(Transcript().find("DEBUG: RunEFISequence2(): INFO: StartImage ends. Check the status = 21\n"),
            std::string::npos);
}

TEST_F(EfiSequenceStartTest, BytesThatAreNoImageAreReleasedWithTheirRecord) {
  KeepCompleted(u"vdi.efi", Vdi);  // not registered: LoadImage fails

  EXPECT_EQ(Run(u"vdi.efi", u"-m"), EFI_LOAD_ERROR);

  // A failed load reports the generic code, a failed start NETWORK_UNKNOWN_ERROR; the two are told
  // apart by this value.
  EXPECT_EQ(FailureCode, static_cast<UINT32>(NETWORK_GENERIC_ERROR));
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(sim::StartedImages(Machine).empty());
  EXPECT_NE(PopupDialogSmallThreeRows, nullptr) << "the screen was not handed over";
  // The buffer has to go before the record, which holds the only pointer the sequence has to it.
  // Addresses are masked because they differ between runs.
  EXPECT_NE(LogWithoutAddresses().find("DEBUG: RunEFISequence2(): LoadImage() call\n"
                                       "DEBUG: RunEFISequence2(): ERROR: LoadImage Failed. Check the File Type. "
                                       "Status = 1\n"
                                       "Free: RunEFISequence2() ExecutableFile->FileBuffer #\n"
                                       "Free: RunEFISequence2() ExecutableFile #\n"),
            std::string::npos)
      << Log();
  EXPECT_EQ(Machine.Memory().Live().size(), LiveAtStart + 2) << "only the dialog and the registry head";
}

TEST_F(EfiSequenceStartTest, AnImageRefusedBySecureBootIsUnloadedAndReleased) {
  // EFI_SECURITY_VIOLATION leaves an image loaded behind a handle although it may not be started,
  // while EFI_ACCESS_DENIED gives no handle, so there is nothing to unload.
  struct Case {
    EFI_STATUS Refusal;
    size_t Unloads;  // a refused image with a handle must be unloaded
  } Cases[] = {{EFI_SECURITY_VIOLATION, 1}, {EFI_ACCESS_DENIED, 0}};
  sim::SetSecureBoot(Machine, true);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Refusal);
    std::vector<uint8_t> Bytes = sim::MakeImageBytes("unsigned " + std::to_string(C.Refusal));
    sim::ImageOptions Options;
    Options.Signed = false;
    Options.Refusal = C.Refusal;
    sim::RegisterImage(Machine, Bytes, Options);
    KeepCompleted(u"vdi.efi", Bytes);
    // The counter runs on through both cases, so only the difference belongs to this one.
    size_t UnloadsBefore = sim::UnloadImageCalls(Machine);

    EXPECT_EQ(Run(u"vdi.efi", u"-m"), C.Refusal);

    EXPECT_EQ(sim::UnloadImageCalls(Machine) - UnloadsBefore, C.Unloads);
    EXPECT_TRUE(sim::LiveImages(Machine).empty());
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(FailureCode, static_cast<UINT32>(NETWORK_GENERIC_ERROR));
  }
  EXPECT_TRUE(sim::StartedImages(Machine).empty());
}

TEST_F(EfiSequenceStartTest, ACompletedRecordWithoutABufferIsReleasedWithoutAnError) {
  DOWNLOAD_FILE_DATA *Record = KeepCompleted(u"vdi.efi", Vdi);
  // Builds a record that says it is completed but has nothing to load. The buffer is freed here so
  // that it does not remain allocated once its pointer is cleared.
  FreePool(Record->FileBuffer);
  Record->FileBuffer = NULL;

  // The status stays EFI_SUCCESS while the failure code is written, so the status alone does not
  // tell that an application ran.
  EXPECT_EQ(Run(u"vdi.efi", u"-m"), EFI_SUCCESS) << "no failure message follows";

  EXPECT_EQ(FailureCode, static_cast<UINT32>(NETWORK_GENERIC_ERROR));
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(sim::LoadImageCalls(Machine).empty());
  // The check comes after the "start" line and before LoadImage is called, which is why no call is
  // recorded.
  EXPECT_TRUE(Logged("DEBUG: RunEFISequence2(): LoadImage() start\n"
                     "DEBUG: RunEFISequence2(): ERROR: NULL FileBuffer\n"));
}

}  // namespace
